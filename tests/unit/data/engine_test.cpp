#include <thread>

#include "general_fixture.h"

namespace qm::test {
namespace {

using EngineTest = GeneralTest;

int ErrorOf(void (*call)()) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

TEST_F(EngineTest, CreatedOnceByItsProgIdPerThread) {
  data::DBEngine* first = &General::DatabaseEngine();
  EXPECT_EQ(&General::DatabaseEngine(), first);
  EXPECT_EQ(first, engine.get());
  EXPECT_EQ(platform.objects.created, std::vector<Text>{data::kDbEngineProgId});

  // Another thread has module data of its own.
  General::ModuleData* other = nullptr;
  std::thread([&] { other = &General::Module(); }).join();
  EXPECT_NE(other, &General::Module());
}

TEST_F(EngineTest, AnObjectThatIsNoEngineIsRefused) {
  platform.objects.Register(data::kDbEngineProgId,
                            [] { return std::make_shared<FakeWorkspace>(); });
  EXPECT_EQ(ErrorOf([] { General::DatabaseEngine(); }), 430);
  EXPECT_EQ(General::Module().dbEngine, nullptr);

  platform.objects.Unregister(data::kDbEngineProgId);
  EXPECT_EQ(ErrorOf([] { General::DatabaseEngine(); }), 429);
}

TEST_F(EngineTest, AFieldsDefaultValueIsItsValue) {
  const FakeField field(Variant(u"Flat 2"));
  const Object& object = field;
  EXPECT_EQ(object.DefaultValue().StringValue(), u"Flat 2");
}

}  // namespace
}  // namespace qm::test
