#pragma once
// The model reaches the service only through its ApiAccess seam: the credentials check of the
// profile's tooltip and the token of the related-record requests. Install registers both; it runs
// when the credentials are loaded at start-up and before the first request, and again is harmless.

namespace Apple::ModelHooks {

void Install();

}  // namespace Apple::ModelHooks
