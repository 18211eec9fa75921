#pragma once

// The outcome of one update check.
enum class UpdateResult {
  available,  // a newer release should be offered
  current,    // the installed build is the latest
  failed,     // the check did not finish
  skipped,    // no check was made, or the result is withheld
};
