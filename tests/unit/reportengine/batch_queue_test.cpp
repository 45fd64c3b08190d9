// The queue between a run's stages: everything handed over arrives once and
// in order, a full queue holds the producer back, and closing it ends both
// sides instead of leaving one waiting.
#include "reportengine/batch_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qm::reportengine {
namespace {

TEST(BatchQueue, EveryBatchArrivesOnceInOrderThroughAFullQueue) {
  constexpr int kBatches = 20000;
  BatchQueue<std::vector<int>> queue(2);
  std::atomic<int> mostWaiting{0};
  std::atomic<int> handed{0};
  std::thread producer([&] {
    for (int i = 0; i < kBatches; ++i) {
      ASSERT_TRUE(queue.Push(std::vector<int>{i, i + 1}));
      handed.store(i + 1);
    }
    queue.Close();
  });
  std::vector<int> got;
  std::vector<int> batch;
  int taken = 0;
  while (queue.Pop(&batch)) {
    ASSERT_EQ(batch.size(), 2u);
    got.push_back(batch[0]);
    ++taken;
    // Never more than the queue holds, plus the one being pushed, ahead.
    mostWaiting.store(std::max(mostWaiting.load(), handed.load() - taken));
  }
  producer.join();
  ASSERT_EQ(got.size(), size_t{kBatches});
  for (int i = 0; i < kBatches; ++i) ASSERT_EQ(got[i], i);
  EXPECT_LE(mostWaiting.load(), 3);
}

// A wake-up lost between a test of the queue and a wait would hang a side
// here: queues of one and two, with one or several threads on each side,
// both sides often waiting.
TEST(BatchQueue, NoSideIsLeftWaitingWhenBothHammerASmallQueue) {
  struct Case {
    size_t capacity;
    int sides;  // producers, and as many consumers
  };
  constexpr int kRounds = 40;
  constexpr int kEach = 200;  // batches per producer and round
  for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{1, 3}, Case{2, 3}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", sides " << c.sides);
    for (int round = 0; round < kRounds; ++round) {
      BatchQueue<int> queue(c.capacity);
      std::vector<std::thread> producers;
      for (int p = 0; p < c.sides; ++p) {
        producers.emplace_back([&queue, p] {
          for (int i = 0; i < kEach; ++i) queue.Push(p * kEach + i);
        });
      }
      std::vector<std::vector<int>> got(c.sides);
      std::vector<std::thread> consumers;
      for (int k = 0; k < c.sides; ++k) {
        consumers.emplace_back([&queue, &got, k] {
          int value = 0;
          // Taking both ways: each leaves room a producer may wait for.
          while (k % 2 == 1 ? queue.TryPop(&value) || queue.Pop(&value) : queue.Pop(&value)) {
            got[k].push_back(value);
          }
        });
      }
      for (std::thread& producer : producers) producer.join();
      queue.Close();
      for (std::thread& consumer : consumers) consumer.join();
      std::vector<int> all;
      for (const std::vector<int>& some : got) all.insert(all.end(), some.begin(), some.end());
      std::sort(all.begin(), all.end());
      ASSERT_EQ(all.size(), size_t(c.sides * kEach)) << "round " << round;
      for (int i = 0; i < c.sides * kEach; ++i) ASSERT_EQ(all[i], i) << "round " << round;
    }
  }
}

TEST(BatchQueue, ClosingEndsAWaitingProducerAndConsumer) {
  struct Case {
    const char* name;
    bool drop;
    size_t taken;  // of the two queued before the close
  };
  for (const Case& c : {Case{"closed", false, 2}, Case{"closed dropping", true, 0}}) {
    SCOPED_TRACE(c.name);
    BatchQueue<int> queue(2);
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    std::atomic<bool> pushed{true};
    std::thread producer([&] { pushed.store(queue.Push(3)); });  // the queue is full: it waits
    queue.Close(c.drop);
    producer.join();
    EXPECT_FALSE(pushed.load());
    std::vector<int> got;
    int value = 0;
    while (queue.Pop(&value)) got.push_back(value);
    EXPECT_EQ(got.size(), c.taken);
    EXPECT_FALSE(queue.TryPop(&value));
  }
  // A consumer waiting on an empty queue is let go.
  BatchQueue<int> empty(1);
  std::thread consumer([&] {
    int value = 0;
    EXPECT_FALSE(empty.Pop(&value));
  });
  empty.Close();
  consumer.join();
}

// TryPush never waits: a full or closed queue refuses the batch.
TEST(BatchQueue, TryPushRefusesWhenFullOrClosed) {
  BatchQueue<int> queue(1);
  EXPECT_TRUE(queue.TryPush(1));
  EXPECT_FALSE(queue.TryPush(2));
  int value = 0;
  ASSERT_TRUE(queue.TryPop(&value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(queue.TryPush(3));
  queue.Close();
  EXPECT_FALSE(queue.TryPush(4));
  ASSERT_TRUE(queue.Pop(&value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(queue.Pop(&value));
}

}  // namespace
}  // namespace qm::reportengine
