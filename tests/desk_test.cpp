// The operator's desk in-process: the serial port list over a fake sysfs,
// the trace's line format, the command line, the history file's place and
// what a refused open adds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "fake_port.h"
#include "line_editor.h"
#include "options.h"
#include "port_list.h"
#include "pty_pair.h"
#include "run_program.h"
#include "stdout_capture.h"
#include "trace.h"

namespace fs = std::filesystem;

namespace {

// A sysfs and /dev tree as Linux lays them out: a USB adapter on ttyUSB0
// (ftdi_sio under a USB device with its attributes), a CDC modem on ttyACM0
// without a serial number, a built-in port with a UART (ttyS0), a registered
// 8250 slot without one (ttyS1), and entries with no hardware behind them:
// the console, a virtual terminal and the pseudo-terminal multiplexer.
class fake_machine {
 public:
  // Each port is laid out the way the listing reads it: a device directory with a driver link, a
  // class entry under device/tty/name linking back to that device, and a link under sys/class/tty.
  // ttyS1 gets type 0 and ttyS0 type 4, and only ttyS0 appears in the three ports the listing test
  // expects.
  fake_machine() {
    // The USB attributes sit on the USB device, while the tty hangs two levels lower in its
    // interface directory, so the description expected for ttyUSB0 combines attributes from above
    // the tty with the driver name of the tty's own device.
    const fs::path usb = devices() / "pci0000:00/0000:00:14.0/usb1/1-2";
    attributes(usb, {{"idVendor", "0403"},
                     {"idProduct", "6001"},
                     {"manufacturer", "FTDI"},
                     {"product", "FT232R USB UART"},
                     {"serial", "A50285BI"}});
    tty("ttyUSB0", usb / "1-2:1.0/ttyUSB0", driver("usb-serial", "ftdi_sio"));
    const fs::path acm = devices() / "pci0000:00/0000:00:14.0/usb1/1-3";
    attributes(acm, {{"idVendor", "2341"}, {"idProduct", "0043"}, {"product", "Uno"}});
    // The ACM tty's device is the interface directory itself, and there is no serial attribute, so
    // the expected description has no ", serial" part. No by-id link points here, so its by_id is
    // empty.
    tty("ttyACM0", acm / "1-3:1.0", driver("usb", "cdc_acm"));
    // Linux 6.5 and later: the tty's device is the serial core's port.
    const fs::path pnp = devices() / "pnp0/00:01";
    // The pnp node carries the "serial" driver while the tty's device is the serial-base port
    // below it, and the expected description ends "(serial)", not "(port)".
    fs::create_directories(pnp);
    fs::create_directory_symlink(driver("pnp", "serial"), pnp / "driver");
    tty("ttyS0", pnp / "00:01:0/00:01:0.0", driver("serial-base", "port"), "4");
    tty("ttyS1", devices() / "platform/serial8250/serial8250:0/serial8250:0.1",
        driver("serial-base", "port"), "0");
    // These class links lead into devices/virtual/tty, with no device link and no driver, and none
    // of them shows up in the listing.
    for (const char* virtual_tty : {"console", "tty0", "ptmx"}) {
      const fs::path dir = devices() / "virtual/tty" / virtual_tty;
      fs::create_directories(dir);
      fs::create_directory_symlink(dir, root_ / "sys/class/tty" / virtual_tty);
    }
    // The by-id link is relative and resolves from dev/serial/by-id to dev/ttyUSB0. The listing
    // reports the link's own path as the alias, not its target.
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0",
                       root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  }

  // The same two roots go to list_serial_ports directly, or to the spawned program through
  // ZENTROHOST_SYSFS_ROOT and ZENTROHOST_DEV_ROOT.
  port_roots roots() const { return {(root_ / "sys").string(), (root_ / "dev").string()}; }
  // One more built-in port with a UART.
  void add_uart(const std::string& name) {
    // Each added port gets its own pnp directory, for example "00:0ttyS10", so added names never
    // share a device directory. Adding a name that already exists fails, because tty() creates
    // links that must not exist yet.
    tty(name, devices() / "pnp0" / ("00:0" + name) / "port", driver("serial-base", "port"), "4");
  }
  // dev("") ends in a separator, for example "<root>/dev/", which lets callers cut that prefix off
  // a device path and keep the bare name.
  std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

 private:
  fs::path devices() const { return root_ / "sys/devices"; }

  // The same bus and name can be asked for again (ttyS0, ttyS1 and every add_uart use
  // serial-base/port), because create_directories does nothing for a folder that is already there.
  fs::path driver(const std::string& bus, const std::string& name) {
    const fs::path dir = root_ / "sys/bus" / bus / "drivers" / name;
    fs::create_directories(dir);
    return dir;
  }

  // Every value is written with a trailing newline, the way sysfs attribute files read.
  static void attributes(const fs::path& dir,
                         const std::vector<std::pair<std::string, std::string>>& values) {
    fs::create_directories(dir);
    for (const auto& [name, value] : values) std::ofstream(dir / name) << value << "\n";
  }

  // The class directory lives inside the device directory, and only its "device" link points back
  // up. The type file is written only when a type is given, so the USB and ACM ports have none.
  void tty(const std::string& name, const fs::path& device, const fs::path& drv,
           const std::string& type = "") {
    fs::create_directories(device);
    fs::create_directory_symlink(drv, device / "driver");
    const fs::path class_dir = device / "tty" / name;
    fs::create_directories(class_dir);
    fs::create_directory_symlink(device, class_dir / "device");
    if (!type.empty()) std::ofstream(class_dir / "type") << type << "\n";
    fs::create_directories(root_ / "sys/class/tty");
    fs::create_directory_symlink(class_dir, root_ / "sys/class/tty" / name);
  }

  // dir_ must stay declared before root_: members are initialised in declaration order, and root_
  // reads dir_.path().
  temp_dir dir_;
  fs::path root_ = dir_.path();
};

}  // namespace

// The three ports come sorted by device name. ttyS1 and the console, tty0 and ptmx entries are
// left out.
TEST(PortList, ListsTheHardwarePortsWithWhatTheyAre) {
  fake_machine machine;
  const auto ports = list_serial_ports(machine.roots());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].device, machine.dev("ttyACM0"));
  EXPECT_EQ(ports[0].description, "USB 2341:0043 Uno (cdc_acm)");
  EXPECT_EQ(ports[0].by_id, "");
  EXPECT_EQ(ports[1].device, machine.dev("ttyS0"));
  EXPECT_EQ(ports[1].description, "built-in serial port (serial)");
  EXPECT_EQ(ports[2].device, machine.dev("ttyUSB0"));
  EXPECT_EQ(ports[2].description, "USB 0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio)");
  EXPECT_EQ(ports[2].by_id,
            machine.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
}

// A root with neither sys nor dev beneath it yields an empty list rather than an error.
TEST(PortList, AMachineWithoutSysfsHasNoPorts) {
  temp_dir empty;
  EXPECT_TRUE(list_serial_ports({empty.path() + "/sys", empty.path() + "/dev"}).empty());
}

// The command as the operator sees it: the COM name a port answers to (a
// mapping, or the built-in default), and the by-id alias.
TEST(PortList, TheCommandNamesWhatConnectTakes) {
  // The environment points the spawned program at the fake tree, and COM5 maps ttyUSB0, so only
  // that row carries a name in the Port column. Unmapped hardware rows start with seven spaces.
  fake_machine machine;
  run_options options;
  options.env = {{"ZENTROHOST_SYSFS_ROOT", machine.roots().sys},
                 {"ZENTROHOST_DEV_ROOT", machine.roots().dev},
                 {"ZENTROVANE_COM5", machine.dev("ttyUSB0")}};
  const program_result r = run_host("ports\n", options);
  char expected[2048];
  std::snprintf(expected, sizeof expected,
                "Command> Port   Device         What it is\n"
                "       %-14s USB 2341:0043 Uno (cdc_acm)\n"
                "       %-14s built-in serial port (serial)\n"
                "COM5   %-14s USB 0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio)\n"
                "                      also %s\n"
                "\"connect\" and \"firmware\" take the port's COM name or its device path.\n"
                "Command> \n",
                machine.dev("ttyACM0").c_str(), machine.dev("ttyS0").c_str(),
                machine.dev("ttyUSB0").c_str(),
                machine.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").c_str());
  // The startup text comes before the first prompt, and the final "Command> \n" is the prompt that
  // meets the end of input.
  EXPECT_EQ(r.out, startup_text() + expected);
}

// Device names sort as numbers where they differ in digits.
TEST(PortList, DeviceNamesInNaturalOrder) {
  fake_machine machine;
  // Plain string order would put "ttyS10" before "ttyS2". Here only runs of digits compare as
  // numbers, so 2 comes before 10, while letters still order ttyACM before ttyS before ttyUSB.
  for (const char* name : {"ttyS10", "ttyS2", "ttyUSB10", "ttyUSB2"}) machine.add_uart(name);
  std::vector<std::string> names;
  for (const serial_port_info& p : list_serial_ports(machine.roots()))
    names.push_back(p.device.substr(machine.dev("").size()));
  const std::vector<std::string> expected = {"ttyACM0", "ttyS0",   "ttyS2",   "ttyS10",
                                             "ttyUSB0", "ttyUSB2", "ttyUSB10"};
  EXPECT_EQ(names, expected);
}

// Every port a COM name reaches is listed, the ones the machine does not
// know of after its own: a pseudo-terminal (the simulated device under
// "make run"), a value that is no device path, a path with nothing there.
// Two names for one device list it once; a mapped hardware port is in the
// machine's list under its COM name.
TEST(PortList, MappedPortsTheMachineDoesNotListAreShownAsSuch) {
  // COM1 and COM2 reach the same pseudo-terminal, and the expected output lists it once, under
  // COM1. Unlisted mappings follow the hardware in COM number order (1, 7, 8, 9, 10), and each is
  // labelled by what its value turned out to be: network address, bare name, missing path, or a
  // directory.
  fake_machine machine;
  pty_pair device;
  temp_dir scratch;
  run_options options;
  options.env = {{"ZENTROHOST_SYSFS_ROOT", machine.roots().sys},
                 {"ZENTROHOST_DEV_ROOT", machine.roots().dev},
                 {"ZENTROVANE_COM1", device.path()},
                 {"ZENTROVANE_COM2", device.path()},
                 {"ZENTROVANE_COM5", machine.dev("ttyUSB0")},
                 {"ZENTROVANE_COM7", "rfc2217://127.0.0.1:2217"},
                 {"ZENTROVANE_COM8", "ttyUSB3"},
                 {"ZENTROVANE_COM9", scratch.path() + "/gone"},
                 {"ZENTROVANE_COM10", scratch.path()}};
  const program_result r = run_host("ports\n", options);
  char expected[4096];
  std::snprintf(expected, sizeof expected,
                "Command> Port   Device         What it is\n"
                "       %-14s USB 2341:0043 Uno (cdc_acm)\n"
                "       %-14s built-in serial port (serial)\n"
                "COM5   %-14s USB 0403:6001 FTDI FT232R USB UART, serial A50285BI (ftdi_sio)\n"
                "                      also %s\n"
                "COM1   %-14s pseudo-terminal, mapped by ZENTROVANE_COM1\n"
                "COM7   rfc2217://127.0.0.1:2217 network port, mapped by ZENTROVANE_COM7\n"
                "COM8   ttyUSB3        not a device path, mapped by ZENTROVANE_COM8\n"
                "COM9   %-14s missing: No such file or directory, mapped by ZENTROVANE_COM9\n"
                "COM10  %-14s not a device, mapped by ZENTROVANE_COM10\n"
                "\"connect\" and \"firmware\" take the port's COM name or its device path.\n"
                "Command> \n",
                machine.dev("ttyACM0").c_str(), machine.dev("ttyS0").c_str(),
                machine.dev("ttyUSB0").c_str(),
                machine.dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").c_str(),
                device.path().c_str(), (scratch.path() + "/gone").c_str(), scratch.path().c_str());
  EXPECT_EQ(r.out, startup_text() + expected);
  // The input ends without "exit", and the end of input gives status 1.
  EXPECT_EQ(r.status, 1);
}

// A machine without serial hardware still lists what the COM names reach.
TEST(PortList, OnlyMappedPorts) {
  temp_dir empty;
  pty_pair device;
  run_options options;
  options.env = {{"ZENTROHOST_SYSFS_ROOT", empty.path() + "/sys"},
                 {"ZENTROHOST_DEV_ROOT", empty.path() + "/dev"}};
  // With no mapping the table is replaced by a single line. The same options, with COM3 added
  // afterwards, then give a table holding only the mapped row.
  EXPECT_EQ(run_host("ports\n", options).out,
            startup_text() + "Command> No serial ports found.\nCommand> \n");
  options.env.push_back({"ZENTROVANE_COM3", device.path()});
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Command> Port   Device         What it is\n"
                "COM3   %-14s pseudo-terminal, mapped by ZENTROVANE_COM3\n"
                "\"connect\" and \"firmware\" take the port's COM name or its device path.\n"
                "Command> \n",
                device.path().c_str());
  EXPECT_EQ(run_host("ports\n", options).out, startup_text() + expected);
}

// The time is printed twelve wide with six decimals, so 12.3456789 becomes "   12.345679". Each
// byte takes three columns, and short lines are padded to sixteen bytes so the "|" column lines
// up. Bytes outside printable ASCII (0x00, 0x7f, 0x80, 0xff) show as '.', and a space shows as
// itself. Only 10 bytes of the 11-byte array are given, so its terminating NUL is not traced.
TEST(TraceFormat, HexThenCharactersPaddedToSixteenBytes) {
  const unsigned char version[] = "\x03\nversion\n";
  EXPECT_EQ(format_trace_line(12.3456789, trace_direction::sent, version, 10),
            "   12.345679 > 03 0a 76 65 72 73 69 6f 6e 0a                     |..version.|\n");
  const unsigned char full[16] = {'Z',  'e',  'n',  't',  'r', 'o', '>', ' ',
                                  0x00, 0x7f, 0x80, 0xff, 'a', 'b', 'c', 'd'};
  EXPECT_EQ(
      format_trace_line(0.5, trace_direction::received, full, 16),
      "    0.500000 < 5a 65 6e 74 72 6f 3e 20 00 7f 80 ff 61 62 63 64   |Zentro> ....abcd|\n");
}

// A sink that cannot write warns once and stops; one never opened records
// nothing and the connection's write goes on.
TEST(TraceFormat, AFileThatCannotBeOpenedIsAWarningOnly) {
  // A failed open returns false and writes the warning to standard error.
  trace_sink sink;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(sink.open("/nonexistent-folder/trace.txt"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Warning: cannot open the trace file /nonexistent-folder/trace.txt: No such file or "
            "directory; no trace is kept\n");
  // A sink that was never opened takes bytes without writing them anywhere, and the call returns
  // normally.
  trace_bytes(&sink, trace_direction::sent, "x", 1);  // nothing to write to
}

// The error texts carry neither the program name nor the usage; the e2e runs show those being
// added when the program prints them.
TEST(Options, ReadTheCommandLine) {
  const struct {
    std::vector<const char*> argv;
    bool ok;
    const char* error;
  } cases[] = {
      {{"zentrohost"}, true, ""},
      {{"zentrohost", "--help"}, true, ""},
      {{"zentrohost", "--exit-on-error", "--trace", "t.log", "--port", "3=/dev/ttyUSB0"}, true, ""},
      {{"zentrohost", "--trace=t.log", "--port=12=/dev/x"}, true, ""},
      {{"zentrohost", "--frobnicate"}, false, "unknown option: --frobnicate"},
      {{"zentrohost", "-x"}, false, "unknown option: -x"},
      {{"zentrohost", "--trace"}, false, "option --trace needs a value"},
      {{"zentrohost", "--help=yes"}, false, "option --help takes no value"},
      {{"zentrohost", "--port", "0=/dev/ttyS0"},
       false,
       "--port wants N=PATH with N in 1..20: 0=/dev/ttyS0"},
      {{"zentrohost", "--port", "21=/dev/ttyS0"},
       false,
       "--port wants N=PATH with N in 1..20: 21=/dev/ttyS0"},
      {{"zentrohost", "--port", "3"}, false, "--port wants N=PATH with N in 1..20: 3"},
      {{"zentrohost", "--port", "3="}, false, "--port wants N=PATH with N in 1..20: 3="},
      {{"zentrohost", "--port", "x3=/dev/a"},
       false,
       "--port wants N=PATH with N in 1..20: x3=/dev/a"},
  };
  for (const auto& c : cases) {
    desk_options options;
    std::string error;
    // argv.back() labels each failure with the argument the case is about.
    EXPECT_EQ(parse_options(static_cast<int>(c.argv.size()), c.argv.data(), options, error), c.ok)
        << c.argv.back();
    EXPECT_EQ(error, c.error) << c.argv.back();
  }
  desk_options options;
  std::string error;
  // The option splits at its first '=', and N=PATH splits at the first '=' of its value, so
  // "--port=12=/dev/a=b" maps 12 to "/dev/a=b". Mappings keep their command-line order.
  const char* argv[] = {"zentrohost", "--port", "3=/dev/ttyUSB0", "--port=12=/dev/a=b",
                        "--trace",    "t.log",  "--exit-on-error"};
  ASSERT_TRUE(parse_options(7, argv, options, error));
  EXPECT_TRUE(options.exit_on_error);
  EXPECT_EQ(options.trace_path, "t.log");
  const std::vector<std::pair<int, std::string>> maps = {{3, "/dev/ttyUSB0"}, {12, "/dev/a=b"}};
  EXPECT_EQ(options.port_maps, maps);
}

TEST(HistoryFile, UnderTheUsersStateFolder) {
  // An absolute state folder is used as given, with zentrohost/history below it.
  EXPECT_EQ(history_file_path("/state", "/home/op"), "/state/zentrohost/history");
  EXPECT_EQ(history_file_path(nullptr, "/home/op"), "/home/op/.local/state/zentrohost/history");
  // A relative XDG_STATE_HOME is to be ignored.
  EXPECT_EQ(history_file_path("state", "/home/op"), "/home/op/.local/state/zentrohost/history");
  // With neither a state folder nor a home, the path is empty.
  EXPECT_EQ(history_file_path("", ""), "");
  EXPECT_EQ(history_file_path(nullptr, nullptr), "");
}

// A permission refusal says how to get access, naming the device behind
// the COM name; other refusals print what they always did.
TEST(OpenRefused, PermissionDeniedSaysHowToGetAccess) {
  // refusal is static because the open lambda captures nothing, so each case can change the error
  // the next open reports.
  static int refusal = 0;
  const serial_ops refusing = capable_port({
      .open = [](const char*, int* error) -> serial_device* {
        *error = refusal;
        return nullptr;
      },
  });
  // COM3 is mapped so the permission message can name the device behind it.
  ASSERT_EQ(setenv("ZENTROVANE_COM3", "/dev/ttyUSB0", 1), 0);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);  // not a terminal session
  const struct {
    int error;
    const char* line;
    const char* expected;
  } cases[] = {
      {EACCES, "connect 3",
       "Connecting at 19200...\n"
       "\a\aError: cannot open COM port COM3: Permission denied\n"
       "\a\aError: could not open COM port COM3\n"
       "\tCOM3 is /dev/ttyUSB0\n"
       "\tYou have no access to /dev/ttyUSB0. On Debian serial ports belong to the group "
       "dialout:\n"
       "\tadd yourself with: sudo adduser $USER dialout, then log in again\n"},
      {EACCES, "connect /dev/ttyACM0",
       "Connecting at 19200...\n"
       "\a\aError: cannot open COM port /dev/ttyACM0: Permission denied\n"
       "\a\aError: could not open COM port /dev/ttyACM0\n"
       "\tYou have no access to /dev/ttyACM0. On Debian serial ports belong to the group "
       "dialout:\n"
       "\tadd yourself with: sudo adduser $USER dialout, then log in again\n"},
      {ENOENT, "connect 3",
       "Connecting at 19200...\n"
       "\a\aError: cannot open COM port COM3: No such file or directory\n"
       "\a\aError: could not open COM port COM3\n"},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh shell_state and is passed the command as a writable char array, not
    // the literal.
    refusal = c.error;
    shell_state state(refusing);
    char line[64];
    std::snprintf(line, sizeof line, "%s", c.line);
    shell_outcome outcome = shell_outcome::next_prompt;
    EXPECT_EQ(captured([&] { outcome = run_command_line(state, line); }), c.expected) << c.line;
    EXPECT_EQ(outcome, shell_outcome::failed);
  }
  // The mapping is removed so later tests in this process do not see COM3.
  unsetenv("ZENTROVANE_COM3");
}
