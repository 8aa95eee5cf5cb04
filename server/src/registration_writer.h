// The registration writer: the threads that store registrations in
// batches and answer each once its batch's commit is on the disk.
#pragma once

#include "registration.h"
#include "registration_store.h"

#include <fcgiapp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// A registration on its way to the store, with the request that it
// answers.
struct RegistrationJob {
  FCGX_Request request;
  Registration registration;
  PendingRegistration pending;
};

// The registration writer: a worker that has read a registration hands the
// whole request over and goes on to its next request; a writer thread
// stores every registration waiting at that moment (at most MAX_BATCH) in
// one transaction, and answers each once that commit is on the disk.
// Registrations that arrive while a batch is stored and synced wait for the
// next one, so the busier the service, the more registrations share a
// commit (which costs far more than any registration in it), and no worker
// sleeps and wakes up for its registration's commit. At most MAX_HELD
// registrations wait or are being stored; a worker with one more waits for
// room.
// SQLite takes one writer at a time, so it gets one thread; PostgreSQL
// gets POSTGRES_WRITERS, each with its own connection, whose batches are
// stored in name order so that two of them never wait for each other's
// rows crosswise.
// The writer reads the acceptance marker too, once a batch rather than once
// a registration: a batch taken while the marker says closed is refused
// whole, stored not at all.
class RegistrationWriter {
public:
  // Takes a registration whose request's input is read through (detached)
  // and whose pending part is filled in; the writer replies and ends it.
  void take(std::unique_ptr<RegistrationJob> job);
  void run();

private:
  std::mutex mutex_;
  std::condition_variable work_; // writers wait for registrations
  std::condition_variable room_; // workers wait for room
  std::vector<std::unique_ptr<RegistrationJob>> queue_;
  size_t held_ = 0; // taken and not yet answered
};

// How many writer threads a store of PostgreSQL gets (SQLite gets one).
constexpr int POSTGRES_WRITERS = 4;

extern RegistrationWriter registration_writer;
