// Windows' own reasons for a failed call, told as the errno that means the same, so that the
// callers of the file services read one kind of cause on every system.
#pragma once

namespace velmo::platform {

// The errno for a GetLastError() value; EIO for any reason without a close one.
int errno_of(unsigned long error);

}  // namespace velmo::platform
