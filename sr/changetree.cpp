// The change-tree side of the component: what a component does with a received package of its list,
// and the removal notice of a deleted component.
#include "sr/component.h"

int CSRComponent::ReceivePackage(SRReaderContext &) {
    // Packages that address sub-components are applied by the change-tree walk; a component of its
    // own handles only its own data.
    return SR_OK;
}

void CSRComponent::WriteRemovePackage() {
    // The other participants are reached through the shared-resource client; without one there is
    // nobody to tell.
}
