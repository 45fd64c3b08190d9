// Streams deflated on several threads come out one at a time, in the order
// they were handed over, and none waits for a later one to be written; a
// failed write stops the writing and is raised to the one handing streams
// over.
#include "reportengine/pdf/deflate_pool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::reportengine::pdf {
namespace {

std::string Inflated(std::string_view deflated, size_t size) {
  std::string data(size, '\0');
  uLongf length = size;
  if (uncompress(reinterpret_cast<Bytef*>(data.data()), &length,
                 reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()) != Z_OK) {
    return "(not a zlib stream)";
  }
  data.resize(length);
  return data;
}

// Streams from nothing to a few hundred KiB, text-like or random (stored
// blocks), so that a later, smaller one is deflated before an earlier one.
std::vector<std::string> VariedStreams(int count) {
  std::mt19937 random(16);
  std::vector<std::string> streams;
  for (int i = 0; i < count; ++i) {
    const size_t size = i % 50 == 0 ? 300000 : random() % (i % 7 == 0 ? 40000 : 800);
    std::string data;
    if (i % 11 == 0) {
      for (size_t b = 0; b < size; ++b) data.push_back(static_cast<char>(random()));
    } else {
      while (data.size() < size) data += std::to_string(random() % 1000) + " 72 Td (text) Tj\n";
      data.resize(size);
    }
    streams.push_back(std::move(data));
  }
  return streams;
}

// Hands the streams to a pool of `threads` and checks what it writes: one
// stream at a time, each whole, in the order handed over, while only a few
// wait.
void ExpectWrittenInOrder(size_t threads, const std::vector<std::string>& streams) {
  std::atomic<int> writing{0};
  std::atomic<int> handed{0};
  int written = 0;
  int mostAhead = 0;
  DeflatePool pool(threads, [&](const StreamJob& job, std::string_view data) {
    EXPECT_EQ(writing.fetch_add(1), 0) << "two streams written at once";
    ASSERT_EQ(job.id, written) << "out of order";
    const std::string& original = streams[static_cast<size_t>(job.id)];
    if (job.deflate) {
      EXPECT_EQ(Inflated(data, original.size()), original) << job.id;
    } else {
      EXPECT_EQ(data, original) << job.id;
    }
    ++written;
    mostAhead = std::max(mostAhead, handed.load() - written);
    writing.fetch_sub(1);
  });
  for (size_t i = 0; i < streams.size(); ++i) {
    StreamJob job = pool.Spare();
    job.id = static_cast<int>(i);
    job.deflate = i % 13 != 0;  // some are written as they are
    job.data = streams[i];
    pool.Hand(std::move(job));
    handed.fetch_add(1);
  }
  pool.Finish();
  EXPECT_EQ(written, static_cast<int>(streams.size()));
  // Memory stays flat: a few streams at most wait for their turn.
  EXPECT_LE(mostAhead, 16);
}

TEST(DeflatePool, StreamsComeOutWholeOneAtATimeInTheOrderHandedOver) {
  const std::vector<std::string> streams = VariedStreams(1500);
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ExpectWrittenInOrder(threads, streams);
  }
}

// A thread is woken only when none is awake to take a job, and the others
// by the threads that take jobs: a few jobs handed over while every thread
// sleeps, or is about to, are still written, with no later job and no end
// to push them out.
TEST(DeflatePool, JobsHandedOverWhileTheThreadsSleepAreWrittenWithoutMore) {
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::condition_variable wrote;
    int written = 0;
    DeflatePool pool(threads, [&](const StreamJob&, std::string_view) {
      std::lock_guard lock(mutex);
      ++written;
      wrote.notify_all();
    });
    int handed = 0;
    for (int round = 0; round < 300; ++round) {
      for (int i = 0; i <= round % 5; ++i) {
        StreamJob job = pool.Spare();
        job.id = handed++;
        job.data.assign(i == 0 && round % 3 == 0 ? 200000 : 100, 'x');
        pool.Hand(std::move(job));
      }
      if (round % 2 == 0) pool.Wake();
      std::unique_lock lock(mutex);
      ASSERT_TRUE(wrote.wait_for(lock, std::chrono::seconds(30), [&] { return written == handed; }))
          << "round " << round << ": " << handed - written << " left waiting";
    }
    pool.Finish();
  }
}

TEST(DeflatePool, AFailedWriteStopsTheWritingAndIsRaisedToTheCaller) {
  constexpr int kFailing = 40;
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<int> written;
    DeflatePool pool(threads, [&](const StreamJob& job, std::string_view) {
      written.push_back(job.id);
      if (job.id == kFailing) throw std::runtime_error("the disk is full");
    });
    std::string raised;
    int handed = 0;
    try {
      for (; handed < 100000; ++handed) {
        StreamJob job = pool.Spare();
        job.id = handed;
        job.data.assign(2000, 'x');
        pool.Hand(std::move(job));
      }
      pool.Finish();
    } catch (const std::runtime_error& error) {
      raised = error.what();
    }
    EXPECT_EQ(raised, "the disk is full");
    EXPECT_LT(handed, 100000) << "raised only at the end";
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), kFailing) << "written after the failure";
    EXPECT_THROW(pool.Finish(), std::runtime_error);
  }
}

}  // namespace
}  // namespace qm::reportengine::pdf
