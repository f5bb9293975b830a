// The contract suites against the GTK backend: GLib's loop, WebKitGTK and
// a libsoup server on loopback.
#include "GtkContractBackend.h"

namespace contract {

MEROVA_INSTANTIATE_CONTRACTS(gtk, [] { return std::unique_ptr<ContractBackend>(new GtkContractBackend); });

}  // namespace contract
