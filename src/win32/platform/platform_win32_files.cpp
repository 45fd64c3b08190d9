#include "core/error.h"
#include "win32/platform/platform_win32.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;

RunTimeError FileError(DWORD code) {
  switch (code) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
      return RuntimeError(err::kBadFileName);
    case ERROR_PATH_NOT_FOUND:
      return RuntimeError(err::kPathNotFound);
    default:
      return RuntimeError(err::kPathFileAccess);
  }
}

// A file that another process holds open without sharing may refuse
// GetFileAttributesW; its folder entry still tells what it is.
bool AttributesFromFolder(const Text& path, DWORD* attributes) {
  if (path.find_first_of(u"*?") != Text::npos) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePointer(path), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  *attributes = found.dwFileAttributes;
  return true;
}

}  // namespace

bool Win32FileSystem::IsOrdinaryFile(const Text& path) {
  // A wildcard would make the test match other files than the one named.
  if (path.find_first_of(u"*?") != Text::npos) throw FileError(ERROR_INVALID_NAME);
  DWORD attributes = GetFileAttributesW(WidePointer(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    if (!AttributesFromFolder(path, &attributes)) throw FileError(code);
  }
  return (attributes & kNotOrdinary) == 0;
}

void Win32FileSystem::AppendBytes(const Text& path, std::string_view bytes) {
  HANDLE file = CreateFileW(WidePointer(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FileError(GetLastError());
  DWORD written = 0;
  // One write: with FILE_APPEND_DATA the system puts it at the end as a
  // whole, so entries of two processes never interleave.
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw FileError(ok ? ERROR_WRITE_FAULT : code);
}

}  // namespace qm::win32
