#pragma once
// The store's page for sending pushes by hand: a message form, the devices
// the push-messaging service knows (each with a button that sends the form's
// message to it) and the service's answer.
#include <string_view>

namespace merova::store {

std::string_view pushAdminPage();

}  // namespace merova::store
