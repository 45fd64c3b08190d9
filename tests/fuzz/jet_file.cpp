// The Jet file reader on any file, in its child: opened through the engine
// and each of its tables read, with the reader's limits short. A table's
// rows, or a RunTimeError of Jet's naming the file, never a fault or a hang
// of this process.
#include <chrono>
#include <fstream>
#include <string>

#include "core/error.h"
#include "data/dbengine.h"
#include "dbengine/jet_reader_process.h"
#include "dbengine/sqlite_engine.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using std::chrono::seconds;
  qm::dbengine::SetReaderLimits({seconds(2), uint64_t{256} << 20, seconds(2)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = qm::fuzz::ScratchFolder() + "/property.mdb";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  qm::Text name = qm::FromUtf8(path);
  try {
    auto database = qm::dbengine::CreateSqliteEngine()->OpenDatabase(name, false, true);
    for (const char16_t* table : {u"Table1", u"Table2", u"Table3", u"Table4", u"test"}) {
      try {
        auto rows = database->OpenRecordset(qm::Text(u"select * from [") + table + u"]",
                                            qm::data::kOpenForwardOnly, qm::data::kReadOnly);
        for (; !rows->Eof(); rows->MoveNext()) {
          for (int32_t i = 0; i < rows->FieldCount(); ++i) rows->FieldAt(i)->Value();
        }
      } catch (const qm::RunTimeError& error) {
        qm::fuzz::Check(error.Number() != 3049 || error.Description().find(name) != qm::Text::npos);
      }
    }
  } catch (const qm::RunTimeError& error) {
    qm::fuzz::Check(error.Number() != 3049 || error.Description().find(name) != qm::Text::npos);
  }
  return 0;
}
