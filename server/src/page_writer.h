// The page writer: the thread that keeps /score/index.html, ranking.json
// and the feed up to date, and watches the SQLite store's write-ahead log.
#pragma once

#include <condition_variable>
#include <mutex>

// Woken by registrations, looks at the store's change counter and rewrites
// the files when it moved, at most once a second.
class PageWriter {
public:
  void wake() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      wanted_ = true;
    }
    woken_.notify_one();
  }
  void run();

private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wanted_ = true;
};

extern PageWriter page_writer;
