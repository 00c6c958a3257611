// SPDX-License-Identifier: Apache-2.0
// The web interface in headless Chromium: the printer's page (a screenshot is kept in the
// build folder as printer-app-web.png, the printing defaults page as
// printer-app-web-defaults.png), the labels of the driver's options there, the printing
// defaults form changing a driver option, and the test page button printing the built-in
// colour chart with that option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "app_harness.h"
#include "printer_icon.h"
#include "process.h"
#include "qx_stream.h"

namespace {

TEST(PrinterAppWeb, OptionsFormAndTestPageButtonInChromium) {
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "needs chromium";
  kt::TempDir cap("kvweb");
  std::string filter = kt::WriteCapturingFilter(cap.path(), kt::AppFilterPath());
  kt::SocketPrinter printer(cap.path());
  kt::PrinterApp app({{"KAVREN_FILTER", filter}});
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri()));
  EXPECT_EQ("off", app.PrinterAttribute("kv", "toner-saving-default"));

  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/python3",
              kt::SourceDir() + "/tests/printer_app/web-ui.py",
              "http://localhost:" + std::to_string(app.port()),
              "kv",
              kt::BuildDir() + "/printer-app-web.png",
              cap.file("chromium"),
              kt::BuildDir() + "/printer-app-web-defaults.png",
              cap.file("defaults.txt")};
  opt.inheritEnv = true;
  opt.env["HOME"] = cap.path();
  kt::ProcessResult r = kt::RunProcess(opt);
  ASSERT_EQ(0, r.status) << r.out << r.err;

  // The driver's options by the PPD's texts, in English and for a German client (the PPDs
  // have English texts only); PAPPL's own labels stay translated.
  const std::string text = kt::ReadFile(cap.file("defaults.txt"));
  const std::size_t de = text.find("\n--- de ---\n");
  ASSERT_NE(std::string::npos, de) << text;
  const std::string shown = text.substr(0, de), german = text.substr(de);
  for (const char *label :
       {"Toner Saving:", "Print Gray with Black Toner:", "Image Type:", "Black Low Density:",
        "Skip Blank Pages:", "Rotate Page 180 Degrees:"}) {
    EXPECT_NE(std::string::npos, shown.find(label)) << label << "\n" << shown;
    EXPECT_NE(std::string::npos, german.find(label)) << label;
  }
  EXPECT_EQ(std::string::npos, shown.find("toner-saving:")) << shown;
  EXPECT_NE(std::string::npos, german.find(">Posters (POP)<"))
      << "image-type posters by its PPD text";

  // The form's setting is the printer's default now, and the test page job used it.
  EXPECT_EQ("level-2", app.PrinterAttribute("kv", "toner-saving-default"));
  kt::JobStatus s = app.WaitJob("kv", 1);
  ASSERT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << app.log();
  std::vector<std::string> streams = printer.WaitForStreams(1);
  ASSERT_EQ(1u, streams.size());
  qx::Job job = qx::ParseJob(streams[0]);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(1u, job.pages.size());
  EXPECT_EQ(4u, job.pages[0].planes.size());  // the chart is in colour
  kt::CapturedJob c = kt::ReadCapturedJob(cap.path(), 1);
  ASSERT_EQ(5u, c.args.size());
  EXPECT_NE(std::string::npos, (" " + c.args[4] + " ").find(" TonerMode=2 ")) << c.args[4];
  EXPECT_EQ(1, app.Job("kv", 1).impressions);
}

// printer-icons serve the printers' own icon in its three sizes, not PAPPL's default.
TEST(PrinterAppWeb, PrinterIconsAreTheDriversOwn) {
  kt::TempDir dir("kvicon");
  kt::SocketPrinter printer(dir.path());
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri()));
  std::istringstream uris(app.PrinterAttribute("kv", "printer-icons"));
  std::vector<std::string> icons;
  for (std::string uri; std::getline(uris, uri, ',');) icons.push_back(uri);
  ASSERT_EQ(3u, icons.size()) << app.log();
  const int sizes[] = {48, 128, 512};
  for (std::size_t i = 0; i < 3; ++i) {
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/python3", "-c",
                "import sys, urllib.request; sys.stdout.buffer.write("
                "urllib.request.urlopen(sys.argv[1]).read())",
                icons[i]};
    opt.inheritEnv = true;
    kt::ProcessResult r = kt::RunProcess(opt);
    ASSERT_EQ(0, r.status) << icons[i] << r.err;
    EXPECT_EQ(kpa::PrinterIconPng(sizes[i]), r.out) << icons[i];
  }
}

}  // namespace
