// Under qemu, every test starts with polling_select (polling_select.h) as
// the layer's select; a test that resets the layer's calls puts it back
// itself.
#include "polling_select.h"
#include "winsock_calls.h"

#include <gtest/gtest.h>

namespace {

class PollingSelectForEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override {
    winsock_calls.select = polling_select;
  }
};

const bool installed = [] {
  if (under_qemu())
    ::testing::UnitTest::GetInstance()->listeners().Append(new PollingSelectForEachTest);
  return true;
}();

} // namespace
