#pragma once

#include <boost/asio/awaitable.hpp>

namespace quarn::runtime {

namespace asio = boost::asio;

// Every coroutine of the project is an Asio awaitable running on one thread's loop.
template <typename T = void>
using Awaitable = asio::awaitable<T>;

}  // namespace quarn::runtime
