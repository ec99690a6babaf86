#pragma once

namespace rulvo_rpc::json {
class TypeRegistry;
}

namespace rulvo_rpc::types {

// Registers the description of every shared type under its full path: the 37 records and enumerations of `types` and
// the error record with its codes.
void describe_all(json::TypeRegistry& registry);

}  // namespace rulvo_rpc::types
