#include "routing/client/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "routing/client/failure.h"

namespace tarnctl {

namespace {

termios saved_modes;
volatile sig_atomic_t raw_mode_active = 0;

// Runs in signal context: only async-signal-safe calls.
void handle_terminate_signal(int)
{
    if (raw_mode_active) {
        raw_mode_active = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    }
    _exit(0);
}

void install_terminate_handler(int sig)
{
    struct sigaction action {};
    action.sa_handler = handle_terminate_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(sig, &action, &previous);
    if (previous.sa_handler == SIG_IGN)
        sigaction(sig, &previous, nullptr);
}

} // namespace

void init_terminal(int *rows, int *columns)
{
    if (tcgetattr(STDIN_FILENO, &saved_modes) < 0)
        fail("tcgetattr: %s", std::strerror(errno));
    install_terminate_handler(SIGINT);
    install_terminate_handler(SIGTERM);
    winsize size {};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) {
        *rows = size.ws_row;
        *columns = size.ws_col;
    }
}

void raw_mode_on()
{
    termios modes = saved_modes;
    modes.c_lflag &= ~(ECHO | ICANON);
    // One key at a time, however the saved modes left these slots.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // Marked first, so that a signal arriving in between still restores.
    raw_mode_active = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) < 0)
        fail("tcsetattr: %s", std::strerror(errno));
}

void raw_mode_off()
{
    raw_mode_active = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes) < 0)
        fail("tcsetattr: %s", std::strerror(errno));
}

void restore_terminal()
{
    // On the way out: a terminal that has hung up cannot be restored, and
    // that is no reason to turn a clean exit into a failure.
    if (raw_mode_active) {
        raw_mode_active = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    }
}

} // namespace tarnctl
