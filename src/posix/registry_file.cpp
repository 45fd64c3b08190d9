#include "posix/registry_file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "posix/text_codec_posix.h"

namespace qm::posix {

namespace {

using platform::RegKey;

constexpr char kDefaultMachineSettings[] = "/etc/dorvanel/registry.reg";

// The machine-wide file is read by every user and written by administrators.
constexpr NewFileModes kMachineFileModes{0644, 0755};

// Rights that change a key: set value, create subkey, create link, delete,
// write DAC, write owner, and the generic write and all rights.
constexpr uint32_t kWriteRights =
    0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

std::string JoinKeyPath(const std::string& base, const std::string& subkey) {
  if (base.empty()) return subkey;
  if (subkey.empty()) return base;
  return base + "\\" + subkey;
}

int32_t ErrorCodeOf(int error) {
  switch (error) {
    case 0:
      return platform::kErrorSuccess;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTDIR:
    case ENOENT:
      return platform::kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    default:
      return kErrorWriteFault;
  }
}

bool IsUtf8CodeSet(std::string codeSet) {
  for (char& c : codeSet) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return codeSet == "UTF-8" || codeSet == "UTF8";
}

}  // namespace

std::string MachineSettingsPath() {
  const char* configured = std::getenv("QUILLMOOR_MACHINE_SETTINGS");
  return configured && *configured ? configured : kDefaultMachineSettings;
}

RegistryFile::RegistryFile(std::string path, std::string codeSet)
    : path_(std::move(path)),
      codeSet_(codeSet.empty() ? EnvironmentCodeSet() : std::move(codeSet)),
      codeSetIsUtf8_(IsUtf8CodeSet(codeSet_)),
      warn_(WarnOnStandardError) {}

void RegistryFile::WarnOnce(const std::string& message) {
  if (message == lastWarning_) return;
  lastWarning_ = message;
  if (warn_) warn_(message);
}

std::string RegistryFile::ToDocument(const std::string& ansi) const {
  if (!document_ || !document_->Utf8Text() || codeSetIsUtf8_) return ansi;
  return ToUtf8(DecodeText(ansi, codeSet_));
}

std::string RegistryFile::FromDocument(std::string_view text) const {
  if (!document_ || !document_->Utf8Text() || codeSetIsUtf8_) return std::string(text);
  return EncodeText(FromUtf8(text), codeSet_);
}

regedit::Value RegistryFile::DataToDocument(regedit::Value value) const {
  if (regedit::IsStringType(value.type)) {
    const std::string converted = ToDocument(std::string(value.data.begin(), value.data.end()));
    value.data.assign(converted.begin(), converted.end());
  }
  return value;
}

std::optional<RegistryFile::OpenKey> RegistryFile::Resolve(RegKey key) const {
  if (regedit::RootName(key)) return OpenKey{key, "", CanReplaceFile(path_)};
  const auto found = handles_.find(key);
  if (found == handles_.end()) return std::nullopt;
  return found->second;
}

RegKey RegistryFile::NewHandle(OpenKey key) {
  // Handles are multiples of four, as the system's are, and never reach the
  // predefined roots.
  const RegKey handle = nextHandle_;
  nextHandle_ = nextHandle_ + 4 >= 0x80000000u ? 0x100 : nextHandle_ + 4;
  handles_[handle] = std::move(key);
  return handle;
}

void RegistryFile::Remember(const FileContents& contents) {
  loaded_ = true;
  stamp_ = contents.stamp;
  document_.reset();
  if (!contents.refusal.empty()) {
    WarnOnce("the machine-wide settings file " + path_ + " is " + contents.refusal +
             ", not an ordinary file; it is not read");
    state_ = platform::kErrorAccessDenied;
    return;
  }
  if (contents.error) {
    state_ = platform::kErrorAccessDenied;
    return;
  }
  regedit::ParseError damage;
  document_ = regedit::Document::Parse(contents.bytes, &damage, codeSetIsUtf8_);
  if (!document_) {
    WarnOnce("the machine-wide settings file " + path_ + " is damaged at line " +
             std::to_string(damage.line) + ": " + damage.problem +
             "; it is not read and is left as it is until it is repaired");
    state_ = kErrorRegistryCorrupt;
    return;
  }
  lastWarning_.clear();
  state_ = platform::kErrorSuccess;
}

int32_t RegistryFile::Refresh() {
  if (!loaded_ || !(StampOf(path_) == stamp_)) Remember(ReadWholeFile(path_));
  return state_;
}

int32_t RegistryFile::Update(const std::function<bool(regedit::Document&)>& change) {
  bool damaged = false;
  bool refused = false;
  FileContents contents;
  const int error = UpdateFile(
      path_, kMachineFileModes,
      [&](std::string& bytes) {
        auto document = regedit::Document::Parse(bytes, nullptr, codeSetIsUtf8_);
        if (!document) {
          damaged = true;
          return Change::Refuse;
        }
        std::optional<std::string> written;
        if (!change(*document) || !(written = document->Serialize())) {
          refused = true;
          return Change::Refuse;
        }
        bytes = std::move(*written);
        return Change::Write;
      },
      contents);
  if (refused) return kErrorInvalidParameter;
  if (damaged || !contents.refusal.empty()) {
    Remember(contents);
    return damaged ? kErrorRegistryCorrupt : platform::kErrorAccessDenied;
  }
  if (error) {
    loaded_ = false;  // read again next time: the file may or may not have changed
    return ErrorCodeOf(error);
  }
  Remember(contents);
  return platform::kErrorSuccess;
}

int32_t RegistryFile::OpenKeyEx(RegKey root, const std::string& subkey, uint32_t, uint32_t access,
                                RegKey* result) {
  std::lock_guard lock(mutex_);
  if (!result) return kErrorInvalidParameter;
  const auto base = Resolve(root);
  if (!base) return platform::kErrorInvalidHandle;
  if (const int32_t state = Refresh()) return state;
  const std::string path = JoinKeyPath(base->path, ToDocument(subkey));
  if (!document_->KeyExists(base->root, path)) return platform::kErrorFileNotFound;
  const bool wantsWrite = (access & kWriteRights) != 0;
  if (wantsWrite && !CanReplaceFile(path_)) return platform::kErrorAccessDenied;
  *result = NewHandle(OpenKey{base->root, path, wantsWrite});
  return platform::kErrorSuccess;
}

int32_t RegistryFile::QueryValueEx(RegKey key, const std::string& name, uint32_t* type,
                                   uint8_t* data, uint32_t* size) {
  std::lock_guard lock(mutex_);
  const auto open = Resolve(key);
  if (!open) return platform::kErrorInvalidHandle;
  if (data && !size) return kErrorInvalidParameter;
  if (const int32_t state = Refresh()) return state;
  const regedit::Value* value = document_->FindValue(open->root, open->path, ToDocument(name));
  if (!value) return platform::kErrorFileNotFound;
  if (type) *type = value->type;
  const std::string bytes =
      regedit::IsStringType(value->type)
          ? FromDocument(std::string_view(reinterpret_cast<const char*>(value->data.data()),
                                          value->data.size()))
          : std::string(value->data.begin(), value->data.end());
  const auto needed = static_cast<uint32_t>(bytes.size());
  if (data && needed > *size) {
    *size = needed;
    return platform::kErrorMoreData;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  if (size) *size = needed;
  return platform::kErrorSuccess;
}

int32_t RegistryFile::CreateKey(RegKey root, const std::string& subkey, RegKey* result) {
  std::lock_guard lock(mutex_);
  if (!result) return kErrorInvalidParameter;
  const auto base = Resolve(root);
  if (!base) return platform::kErrorInvalidHandle;
  if (!regedit::Representable(subkey)) return kErrorInvalidParameter;
  if (const int32_t state = Refresh()) return state;
  const std::string path = JoinKeyPath(base->path, ToDocument(subkey));
  const bool writable = CanReplaceFile(path_);
  // An existing key opens even for a user who may only read it; storing a
  // value through it is then refused.
  if (!document_->KeyExists(base->root, path)) {
    if (!writable) return platform::kErrorAccessDenied;
    if (const int32_t error =
            Update([&](regedit::Document& document) { return document.AddKey(base->root, path); }))
      return error;
  }
  *result = NewHandle(OpenKey{base->root, path, writable});
  return platform::kErrorSuccess;
}

int32_t RegistryFile::SetValueEx(RegKey key, const std::string& name, uint32_t type,
                                 const uint8_t* data, uint32_t size) {
  std::lock_guard lock(mutex_);
  const auto open = Resolve(key);
  if (!open) return platform::kErrorInvalidHandle;
  if (!open->writable) return platform::kErrorAccessDenied;
  if (!regedit::Representable(name) || (!data && size)) return kErrorInvalidParameter;
  if (const int32_t state = Refresh()) return state;
  const regedit::Value value = DataToDocument(
      {type, data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{}});
  const std::string documentName = ToDocument(name);
  return Update([&](regedit::Document& document) {
    return document.SetValue(open->root, open->path, documentName, value);
  });
}

int32_t RegistryFile::CloseKey(RegKey key) {
  std::lock_guard lock(mutex_);
  if (regedit::RootName(key)) return platform::kErrorSuccess;
  return handles_.erase(key) ? platform::kErrorSuccess : platform::kErrorInvalidHandle;
}

}  // namespace qm::posix
