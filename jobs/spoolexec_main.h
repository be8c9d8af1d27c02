// spoolexec from command line to exit status.
#pragma once

// Start-up (identities, syslog, options, the job directory, the batch
// threshold) and the one pass over the spool. Returns the exit status.
int spoolexec_main(int argc, char **argv);
