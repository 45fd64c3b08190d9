// DAO's DBEngine behind the core's database engine interface: the engine,
// its default workspace, databases, recordsets and fields, all driven
// through IDispatch by member name.
#pragma once

#include <windows.h>

#include <memory>

#include "data/dbengine.h"

namespace qm::win32 {

// DAO 3.6's DBEngine class, which its ProgID "DAO.DBEngine.36" names.
inline constexpr CLSID kDbEngineClass = {
    0x00000100, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

// A new DBEngine; error 429 when DAO is not installed.
std::shared_ptr<data::DBEngine> CreateDaoEngine();

}  // namespace qm::win32
