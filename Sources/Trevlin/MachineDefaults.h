// Defaults that depend on the machine: a figure that suits eight cores can
// mean "everything" or "never" on two. Each is the settings' default, lowered
// to a share of the machine's logical cores and kept on the half-core steps
// the interface's controls move in (never below half a core).
#pragma once

namespace trevlin::MachineDefaults {

/// Automatic mode's trigger while the settings do not store one: 2.0 cores,
/// at most three quarters of the machine, so that an app can go over it.
double triggerCores(int logicalCores);

/// The cap a new custom rule starts at: 4.0 cores, at most half the
/// machine, so that choosing Custom holds the app back.
double customCores(int logicalCores);

}  // namespace trevlin::MachineDefaults
