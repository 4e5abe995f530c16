// The dock protocol's generated messages under a short namespace name.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCK_PROTO_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCK_PROTO_H_

#include "protos/common_dock.pb.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel {
namespace dock_proto =
    ::com::vornels::kestrix::apps::dovrel::dockmanager::interfaces::proto;
}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCK_PROTO_H_
