// Runs a task on a runtime and blocks the calling thread until it ends; its exception, if any,
// is rethrown here. For the process's main thread and for tests. Called on a worker of a
// single-threaded runtime it would wait for itself; use block_on_in_place there.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "utils/async/runtime.h"

namespace tavrin::utils {

template <class T>
T block_on(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(io, std::move(task), boost::asio::use_future).get();
}

template <class T>
T block_on(Runtime& rt, boost::asio::awaitable<T> task) {
  return block_on(rt.io(), std::move(task));
}

}  // namespace tavrin::utils
