// The machine-wide registry on Linux: one registry file in REGEDIT4 text form
// (see regedit_document.h), under a folder that only an administrator may
// write. The functions answer as the Windows ANSI registry functions do.
//
// Rights follow the file: opening a key with write rights, creating a key
// and storing a value need the right to replace the file (see
// CanReplaceFile), and answer kErrorAccessDenied without it. Every write
// holds a lock across its read-modify-write and replaces the file
// atomically, keeping every other line. A file that cannot be parsed is
// never written: every function that reads or writes it then answers
// kErrorRegistryCorrupt, and the file stays as it is. A named pipe, a
// device, a folder or a broken link in the file's place is never opened
// for long: it reads as a key the user may not open (kErrorAccessDenied).
// Either gets one warning (see SetWarn) naming the file, and for a damaged file
// the line and what was expected there. Reads notice another process's
// write. Through a symbolic link, the file it leads to is rewritten.
//
// Names and data pass in the locale's code set (`codeSet`); a file in a
// Unicode form (UTF-16LE or UTF-8 with a byte-order mark) is converted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/registry_api.h"
#include "posix/atomic_file.h"
#include "posix/regedit_document.h"

namespace qm::posix {

// The Windows codes for a damaged registry, a bad argument, a failed write
// and a full disk.
inline constexpr int32_t kErrorRegistryCorrupt = 1015;
inline constexpr int32_t kErrorInvalidParameter = 87;
inline constexpr int32_t kErrorWriteFault = 29;
inline constexpr int32_t kErrorDiskFull = 112;

// $QUILLMOOR_MACHINE_SETTINGS when set, else /etc/dorvanel/registry.reg.
std::string MachineSettingsPath();

class RegistryFile : public platform::RegistryApi {
 public:
  // `codeSet` is the ANSI code page's name; the environment's when empty.
  explicit RegistryFile(std::string path, std::string codeSet = {});

  const std::string& Path() const { return path_; }
  // Where warnings go: standard error unless set.
  void SetWarn(SettingsWarning warn) { warn_ = std::move(warn); }

  int32_t OpenKeyEx(platform::RegKey root, const std::string& subkey, uint32_t options,
                    uint32_t access, platform::RegKey* result) override;
  int32_t QueryValueEx(platform::RegKey key, const std::string& name, uint32_t* type, uint8_t* data,
                       uint32_t* size) override;
  int32_t CreateKey(platform::RegKey root, const std::string& subkey,
                    platform::RegKey* result) override;
  int32_t SetValueEx(platform::RegKey key, const std::string& name, uint32_t type,
                     const uint8_t* data, uint32_t size) override;
  int32_t CloseKey(platform::RegKey key) override;

 private:
  struct OpenKey {
    platform::RegKey root = 0;
    std::string path;
    bool writable = false;
  };

  std::optional<OpenKey> Resolve(platform::RegKey key) const;
  platform::RegKey NewHandle(OpenKey key);
  // Brings the cached document up to date with the file; 0 or an error code.
  int32_t Refresh();
  // One locked read-modify-write of the file.
  int32_t Update(const std::function<bool(regedit::Document&)>& change);
  void Remember(const FileContents& contents);
  void WarnOnce(const std::string& message);
  // Between the caller's code set and the document's text.
  std::string ToDocument(const std::string& ansi) const;
  std::string FromDocument(std::string_view text) const;
  regedit::Value DataToDocument(regedit::Value value) const;

  std::string path_;
  std::string codeSet_;
  bool codeSetIsUtf8_ = true;
  SettingsWarning warn_;
  std::string lastWarning_;  // said once per damage, not once per read
  std::mutex mutex_;
  std::map<platform::RegKey, OpenKey> handles_;
  platform::RegKey nextHandle_ = 0x100;
  bool loaded_ = false;
  FileStamp stamp_;
  int32_t state_ = platform::kErrorSuccess;  // of the version cached
  std::optional<regedit::Document> document_;
};

}  // namespace qm::posix
