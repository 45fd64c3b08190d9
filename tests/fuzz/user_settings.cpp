// The per-user settings file on any file: a value read, one written and read
// back, or a RunTimeError naming the file, never a fault.
#include <fstream>
#include <string>

#include "core/error.h"
#include "fuzz_support.h"
#include "posix/user_settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  qm::Text section = qm::FromUtf8(input.Part());
  qm::Text key = qm::FromUtf8(input.Part());
  qm::Text value = qm::FromUtf8(input.Part());
  std::string_view bytes = input.Rest();
  std::string path = qm::fuzz::ScratchFolder() + "/settings.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  qm::posix::UserSettingsFile settings(path);
  try {
    settings.Get(u"Dorvanel", section, key, u"");
    settings.Set(u"Dorvanel", section, key, value);
    qm::fuzz::Check(settings.Get(u"Dorvanel", section, key, u"\x1f") == value);
  } catch (const qm::RunTimeError&) {
  }
  return 0;
}
