// The registration sequence's buffers: the reply of the acceptance check,
// the part of it that an upload's reply may take, and the request target.
// Kept apart from registration.h, which brings in the platform, so that
// code which must not see the platform's names (a fuzzer that stands in for
// the system's sockets) can take the sizes too.
#pragma once

constexpr int RECEIVE_BUFFER_SIZE = 12288;
constexpr int UPLOAD_REPLY_CAPACITY = 1024;
constexpr int TARGET_BUFFER_SIZE = 8192;
