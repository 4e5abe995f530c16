/* The device's network-interface utility library: changes settings of a
 * network interface by name. This stand-in issues the same interface
 * ioctls on the machine's real interfaces. */

#ifndef PLATFORM_NETIF_IFC_UTILS_H_
#define PLATFORM_NETIF_IFC_UTILS_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the control socket the other calls use, in the network namespace
 * of the calling thread. Returns 0, or -1 with errno set. */
int ifc_init(void);

/* Sets the hardware (Ethernet) address of interface |name| to the 6 bytes
 * at |address|. Returns 0, or -1 with errno set. */
int ifc_set_hwaddr(const char* name, const void* address);

/* Closes the control socket. */
void ifc_close(void);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_NETIF_IFC_UTILS_H_ */
