// The backup export and both imports of the whole journal, with the
// server's peak resident memory, beside zip and unzip of the same files.

#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "harness.h"

namespace bench {

// Measures the server's backup export and its two import modes, then zip and unzip of the same
// database and uploads, printing one markdown table row per step. A scratch directory under the
// data directory holds the exported archive. The export writes that archive and both imports
// stream it back as a multipart body, so a failed export returns 1 before any import runs.
// reset_peak runs before each server call and the VmHWM reading comes after it, so each row pairs
// one call with its own peak. An import that fails prints its row and the run goes on.
int backup_figures(Journal& j) {
  namespace fs = std::filesystem;
  const fs::path work = j.data_dir / "bench-backup";
  std::error_code ec;
  // Clears what an earlier run left; the error_code overload keeps a missing directory from
  // throwing.
  fs::remove_all(work, ec);
  fs::create_directories(work);
  const fs::path archive = work / "export.fernwhist";
  // Sizes are decimal megabytes, so 250,000,000 bytes prints as 250.0.
  const double upload_mb = static_cast<double>(tree_bytes(j.data_dir / "uploads")) / 1e6;
  const double db_mb = static_cast<double>(fs::file_size(j.data_dir / "tavvik.db")) / 1e6;
  std::cout << "\nbackup of the journal: " << fmt(db_mb, 1) << " MB database + "
            << fmt(upload_mb, 1) << " MB in uploads; server resident before: "
            << fmt(resident_mb(j.server.pid, "VmRSS"), 1) << " MB\n\n"
            << "| step | wall s | peak resident MB | archive MB |\n|---|---:|---:|---:|\n";

  // One client with 900-second read and write timeouts, because each export or import moves the
  // whole journal in a single request.
  httplib::Client big(j.server.host, j.server.port);
  big.set_read_timeout(900, 0);
  big.set_write_timeout(900, 0);
  big.set_tcp_nodelay(true);
  // VmHWM is the kernel's high-water resident figure for the process, unlike the current VmRSS
  // printed above.
  auto server_peak_mb = [&] { return fmt(resident_mb(j.server.pid, "VmHWM"), 1); };

  {
    std::ofstream out(archive, std::ios::binary);
    reset_peak(j.server.pid);
    const auto t = Clock::now();
    // The reply is written to the file as it arrives rather than held in memory; returning false
    // once the stream fails stops the download.
    auto r = big.Get("/api/v1/backup/export", auth(),
                     httplib::ContentReceiver([&](const char* d, std::size_t n) {
                       out.write(d, static_cast<std::streamsize>(n));
                       return static_cast<bool>(out);
                     }));
    // Closed before file_size is read below, so buffered bytes are flushed and counted.
    out.close();
    const double ms = ms_since(t);
    // Without an archive neither import has anything to send, so the run stops here.
    if (!r || r->status != 200) {
      std::cout << "| GET /api/v1/backup/export | not answered | | |\n";
      return 1;
    }
    std::cout << "| GET /api/v1/backup/export (server builds the archive, client stores it) | "
              << fmt(ms / 1000, 2) << " | " << server_peak_mb() << " | "
              << fmt(static_cast<double>(fs::file_size(archive)) / 1e6, 1) << " |\n";
  }

  // The archive as a multipart upload, streamed from the file.
  const std::uintmax_t archive_size = fs::file_size(archive);
  const std::string boundary = "tavvik-bench-boundary-7e3f";
  const std::string part_head = "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"file\"; "
                                "filename=\"export.fernwhist\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n";
  const std::string part_tail = "\r\n--" + boundary + "--\r\n";
  // Overwrite runs first and merge then applies the same archive on top of the journal it
  // restored; each mode opens the file again and is timed on its own.
  for (const char* mode : {"overwrite", "merge"}) {
    int fd = open(archive.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    // A 1 MiB buffer caps how much of the file goes into one sink write.
    std::vector<char> chunk(1 << 20);
    // The declared length is head plus file plus tail; the provider below maps each offset it is
    // asked for to one of those three regions.
    const std::size_t total = part_head.size() + archive_size + part_tail.size();
    reset_peak(j.server.pid);
    const auto t = Clock::now();
    auto r = big.Post(
        std::string("/api/v1/backup/import?mode=") + mode, auth(), total,
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // With a 150-byte head, offset 0 sends all 150 bytes and the next call, at offset 150,
          // falls into the file.
          if (offset < part_head.size()) {
            sink.write(part_head.data() + offset, part_head.size() - offset);
            return true;
          }
          const std::size_t in_file = offset - part_head.size();
          if (in_file < archive_size) {
            const std::size_t want =
                std::min<std::size_t>({chunk.size(), length, archive_size - in_file});
            const ssize_t n = pread(fd, chunk.data(), want, static_cast<off_t>(in_file));
            // A read error or an early end of file aborts the upload.
            if (n <= 0) return false;
            sink.write(chunk.data(), static_cast<std::size_t>(n));
            return true;
          }
          const std::size_t in_tail = in_file - archive_size;
          // Past the file, sends the rest of the tail from its own offset within it.
          sink.write(part_tail.data() + in_tail, part_tail.size() - in_tail);
          return true;
        },
        "multipart/form-data; boundary=" + boundary);
    const double ms = ms_since(t);
    close(fd);
    std::string note;
    if (r && r->status == 200) {
      // Parsed without exceptions; a body that is not JSON is not an object, so the note stays
      // empty.
      auto summary = nlohmann::json::parse(r->body, nullptr, false);
      if (summary.is_object()) {
        // A missing key defaults to JSON null and prints as null.
        note = " (rows applied " + summary.value("rows_applied", nlohmann::json()).dump() +
               ", uploads restored " + summary.value("uploads_restored", nlohmann::json()).dump() +
               ")";
      }
    } else {
      std::cout << "| POST /api/v1/backup/import?mode=" << mode << " | not answered ("
                << (r ? std::to_string(r->status) + " " + r->body : std::string("no reply"))
                << ") | | |\n";
      // The failure row is already printed, so this mode writes no timing row.
      continue;
    }
    std::cout << "| POST /api/v1/backup/import?mode=" << mode << note << " | " << fmt(ms / 1000, 2)
              << " | " << server_peak_mb() << " | — |\n";
  }

  // The floor: the same files, zipped and unzipped on the same disk.
  const fs::path floor_zip = work / "floor.zip";
  // Run from the data directory with relative names, so the archive holds tavvik.db and uploads as
  // they lie on disk.
  CommandRun zip = run_command(
      {"zip", "-q", "-r", "-6", floor_zip.string(), "tavvik.db", "uploads"}, j.data_dir);
  if (zip.status == 0) {
    std::cout << "| zip -r -6 (tavvik.db and uploads) | " << fmt(zip.ms / 1000, 2) << " | "
              << fmt(static_cast<double>(zip.maxrss_kb) / 1024.0, 1) << " | "
              << fmt(static_cast<double>(fs::file_size(floor_zip)) / 1e6, 1) << " |\n";
    CommandRun unzip = run_command(
        {"unzip", "-q", "-o", floor_zip.string(), "-d", (work / "unzipped").string()}, j.data_dir);
    std::cout << "| unzip of that archive | "
              << (unzip.status == 0 ? fmt(unzip.ms / 1000, 2) : std::string("failed")) << " | "
              << fmt(static_cast<double>(unzip.maxrss_kb) / 1024.0, 1) << " | — |\n";
  } else {
    std::cout << "| zip -r -6 | failed (is zip installed?) | | |\n";
  }
  // Removes both archives and the unzipped tree.
  fs::remove_all(work, ec);

  return 0;
}

}  // namespace bench
