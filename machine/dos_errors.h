// DOS error codes, as the DOS calls report them in dos_errno. The DOS layer turns every host
// failure into one of these in one place (dos_error_from_host in dos.cpp).
#pragma once

enum dos_error {
    DOSERR_NONE = 0,
    DOSERR_INVALID_FUNCTION = 1,
    DOSERR_FILE_NOT_FOUND = 2,   // also: the call a critical-error handler failed
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_NO_MEMORY = 8,
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_CURRENT_DIRECTORY = 16,
    DOSERR_NOT_SAME_DEVICE = 17,
    DOSERR_NO_MORE_FILES = 18,
    DOSERR_WRITE_PROTECT = 19,
    DOSERR_NOT_READY = 21,
    DOSERR_WRITE_FAULT = 29,
    DOSERR_READ_FAULT = 30,
    DOSERR_GENERAL_FAILURE = 31,
    DOSERR_FILE_EXISTS = 80,
    DOSERR_CANNOT_MAKE = 82,
    DOSERR_FAIL_ON_INT24 = 83,
    DOSERR_BAD_FORMAT = 11,
};
