/*
 * Runs the lookup on a local io_context for an ordinary and an empty identifier, and checks both
 * the empty result and the logged reason.
 */
#include "integrations/photos/cloud_id_lookup.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "base/log.h"
#include "base/log_capture.h"

namespace tavrin::integrations::photos {
namespace {

TEST(CloudIdLookup, NeverFindsAPhotoAndSaysWhy) {
  boost::asio::io_context io;
  tavrin::log::set_filter("debug");
  tavrin::log::LogCapture logs;
  for (std::string id : {"ABC-123/L0/001", ""}) {
    auto found = boost::asio::co_spawn(io, resolve_photo_cloud_id(id), boost::asio::use_future);
    // A run that is out of work leaves the context stopped; without the restart the second pass
    // would run nothing and `found.get()` would block forever.
    io.restart();
    io.run();
    EXPECT_EQ(found.get(), std::nullopt);
  }
  EXPECT_TRUE(logs.contains("cloud id ABC-123/L0/001 not resolvable: no Photos library on linux"));
}

}  // namespace
}  // namespace tavrin::integrations::photos
