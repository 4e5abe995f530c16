/*
 * Sets Ethernet addresses with an ioctl on one socket shared by the whole process. ifc_init has to
 * come before ifc_set_hwaddr; after ifc_close, ifc_init can open a new socket.
 */
#include "platform/netif/ifc_utils.h"

#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_control_socket = -1;

}  // namespace

extern "C" {

int ifc_init(void) {
  if (g_control_socket < 0)
    g_control_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return g_control_socket < 0 ? -1 : 0;
}

int ifc_set_hwaddr(const char* name, const void* address) {
  if (g_control_socket < 0) {
    errno = EBADF;
    return -1;
  }
  ifreq request;
  memset(&request, 0, sizeof(request));
  // The name needs room for its NUL as well, which is what lets the strcpy below stay within
  // ifr_name.
  if (!name || strlen(name) >= sizeof(request.ifr_name)) {
    errno = EINVAL;
    return -1;
  }
  strcpy(request.ifr_name, name);
  request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  memcpy(request.ifr_hwaddr.sa_data, address, 6);
  return ioctl(g_control_socket, SIOCSIFHWADDR, &request) < 0 ? -1 : 0;
}

void ifc_close(void) {
  if (g_control_socket >= 0) close(g_control_socket);
  g_control_socket = -1;
}

}  // extern "C"
