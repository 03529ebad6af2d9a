// The project's example deployment settings (deploy/velmoatualiza.conf), as every test that
// builds a run uses them.
#pragma once

#include "run/settings.h"

namespace velmo::testing {

DeploymentSettings example_deployment();

}  // namespace velmo::testing
