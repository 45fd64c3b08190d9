// Everything the host platform provides, reached only through these
// interfaces. The host's start-up code (the command's main, the DLL's entry
// point, a test fixture) installs one Platform before the core runs.
#pragma once

#include "platform/clock.h"
#include "platform/component.h"
#include "platform/event_pump.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/object_factory.h"
#include "platform/registry_api.h"
#include "platform/text_codec.h"
#include "platform/user_settings.h"

namespace qm::platform {

struct Platform {
  RegistryApi* registry = nullptr;
  UserSettings* userSettings = nullptr;
  FileSystem* files = nullptr;
  MessageDialog* messages = nullptr;
  Clock* clock = nullptr;
  LocaleSource* locale = nullptr;
  EventPump* events = nullptr;
  Component* component = nullptr;
  TextCodec* codec = nullptr;
  ObjectFactory* objects = nullptr;
};

// Installs the platform for the whole process; returns the one it replaces.
Platform Install(const Platform& platform);

// The installed platform. Every member must be set before the core uses it.
const Platform& Current();

// Shorthands for the core.
inline RegistryApi& Reg() { return *Current().registry; }
inline UserSettings& Settings() { return *Current().userSettings; }
inline FileSystem& Files() { return *Current().files; }
inline MessageDialog& Messages() { return *Current().messages; }
inline Clock& Time() { return *Current().clock; }
inline Locale UserLocale() { return Current().locale->Current(); }
inline EventPump& Events() { return *Current().events; }
inline Component& Self() { return *Current().component; }
inline TextCodec& Codec() { return *Current().codec; }
inline ObjectFactory& Objects() { return *Current().objects; }

// Joins two path parts with the platform's separator.
Text JoinPath(const Text& folder, const Text& name);

}  // namespace qm::platform
