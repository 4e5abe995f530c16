// The device property service's C interface, as programs on the device see
// it. Off the device the stand-in library behind it keeps the properties in
// a directory shared by every process (see property_store.h).

#ifndef PLATFORM_PROPERTIES_PROPERTIES_H_
#define PLATFORM_PROPERTIES_PROPERTIES_H_

#ifdef __cplusplus
extern "C" {
#endif

// Sizes including the terminating NUL: a key has at most 31 bytes and a
// value at most 91.
#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value of |key| (or, when it is not set, |default_value| cut to
// PROPERTY_VALUE_MAX - 1 bytes; or the empty text when that is NULL) into
// |value|, which must hold PROPERTY_VALUE_MAX bytes, and returns its length.
// Returns -1, with |value| empty, when |key| is not a valid key or the store
// cannot be read.
int property_get(const char* key, char* value, const char* default_value);

// Sets |key| to |value|. Returns 0, or -1 when the key or the value is not
// valid (too long, bad characters) or the store cannot be written.
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_PROPERTIES_PROPERTIES_H_
