// A host profile and its JSON text.
#include "internal/model/host_details.h"

namespace model {

std::string EncodeHostDetails(const HostDetails&) { return ""; }

status::Result<HostDetails> DecodeHostDetails(std::string_view) {
  return status::Error::Fail("not implemented");
}

}  // namespace model
