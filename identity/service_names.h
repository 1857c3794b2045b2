#pragma once
// The names the service is known by to the service manager and the
// registry.

namespace kelvra {

// The service's name: the unit is <name>.service, the registry key
// Services\<name>.
constexpr char kServiceName[] = "KelvraService";

// The name shown for the service (unit description, registry DisplayName,
// prefix of errors reported at creation).
constexpr char kServiceDisplayName[] = "Kelvra Srvc";

}  // namespace kelvra
