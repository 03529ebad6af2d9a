/*
 * Parses the example deployment file in the source tree anew on each call, keeping no copy.
 */
#include "support/example_deployment.h"

#include "run/deployment.h"

namespace velmo::testing {

DeploymentSettings example_deployment() {
  return run::load_deployment_settings(VELMO_SOURCE_DIR "/deploy/velmoatualiza.conf");
}

}  // namespace velmo::testing
