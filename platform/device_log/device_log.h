/* The device logging library: prioritised, tagged lines in numbered log
 * buffers shared by every process of the device.
 *
 * This stand-in keeps each buffer as a text file "buffer_<id>" in the
 * directory named by the environment variable DEVICE_LOG_DIR (default
 * "device_log" under TMPDIR, else under /tmp), one line per record:
 * process id, priority and tag, tab-separated, then a tab and the message;
 * in the tag and the message "\" is written as "\\", a tab as "\t" and a
 * line break as "\n". */

#ifndef PLATFORM_DEVICE_LOG_DEVICE_LOG_H_
#define PLATFORM_DEVICE_LOG_DEVICE_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer ids. */
enum {
  KESTRIX_LOG_ID_MAIN = 0,
  KESTRIX_LOG_ID_SYSTEM = 3,
};

/* Removes the lines that process |pid| wrote to buffer |buffer_id|.
 * Returns 0, or a negative errno value. */
int __kestrix_log_clear_with_pid(int buffer_id, int pid);

/* Adds one record to buffer |buffer_id|; a null |tag| is an empty one.
 * Returns the number of bytes written, or a negative errno value. */
int __kestrix_log_buf_print(int buffer_id, int priority, const char* tag,
                            const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/* __kestrix_log_buf_print to the main buffer. */
int __kestrix_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_DEVICE_LOG_DEVICE_LOG_H_ */
