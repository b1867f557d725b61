// Entries are compressed on worker threads and written by the calling thread
// in list order.
//
// A worker claims the next listed file and reads it into a buffer of its
// own. When the whole file fits, the worker compresses it in one call and
// the compressed entry waits in a slot until the writer reaches it. A file
// larger than the buffer is not compressed there: the worker hands over the
// bytes it has read with the open file, and the writer streams the rest
// through the streaming compressor straight into the archive, so that a big
// file is read once and its compressed bytes are never held twice. Workers
// stay within a window of entries, and a budget of waiting bytes, ahead of
// the writer; memory is the buffers, the entries in flight and the archive.
//
// Which compressor an entry gets depends only on its size, and what a
// compressor gives only on the bytes, so the archive is the same whatever
// the number of workers. A failure travels in its entry's slot and is
// raised when the writer reaches it: the first failing file in list order
// is the one reported, as if one thread had packed the files one by one.
#include "packer/site_archive.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/input_file.h"
#include "common/error.h"
#include "common/fs.h"
#include "packer/deflate.h"
#include "packer/zip_format.h"
#include "packer/zip_writer.h"

namespace drovan::packer {
namespace {

// A file up to this size is compressed whole by a worker.
constexpr std::size_t kWholeFile = 4 << 20;
// The writer's read buffer for the rest of a larger file.
constexpr std::size_t kStreamBuffer = 256 << 10;
// How far the workers may run ahead of the writer: entries per worker, and
// bytes waiting in slots (passed only by the entry the writer waits for).
constexpr std::size_t kWindowPerWorker = 8;
constexpr std::size_t kWaitingBudget = 32 << 20;

// One listed file, ready for the writer.
struct Packed {
  DeflatedSums sums;
  ByteBuffer compressed;               // the whole entry, when the file fit
  std::unique_ptr<char[]> head;        // otherwise the bytes read so far,
  std::size_t head_size = 0;
  std::optional<fs::InputFile> rest;   // and the file to stream the rest from
  std::exception_ptr error;

  std::size_t held() const { return compressed.size() + head_size; }
};

// What one thread needs to pack files, made on its first file so that a
// failure to allocate it is that file's failure.
class Packer {
 public:
  Packed pack(const std::filesystem::path& dir, const std::string& name) {
    Packed p;
    try {
      if (!buffer_) buffer_.reset(new char[kWholeFile + 1]);
      if (!deflater_) deflater_.emplace();
      auto file = fs::InputFile::open(dir / fs::path_from_text(name));
      if (!file) throw Error("reading " + name, file.error());
      // One byte more than fits tells a file that fits from one that does not.
      std::size_t n = file->read({buffer_.get(), kWholeFile + 1});
      if (n <= kWholeFile) {
        p.sums = deflater_->compress({buffer_.get(), n}, p.compressed);
      } else {
        // The buffer goes with the entry; the next file gets a new one.
        p.head = std::move(buffer_);
        p.head_size = n;
        p.rest.emplace(std::move(*file));
      }
    } catch (...) {
      p.error = std::current_exception();
    }
    return p;
  }

 private:
  std::unique_ptr<char[]> buffer_;
  std::optional<WholeDeflater> deflater_;
};

// The workers and the slots between them and the writer.
class Pipeline {
 public:
  Pipeline(const std::filesystem::path& dir, const std::vector<std::string>& files, unsigned workers)
      : dir_(dir), files_(files), slots_(kWindowPerWorker * workers) {
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Pipeline() { stop(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Waits for entry `i`; entries are taken in list order.
  Packed take(std::size_t i) {
    std::unique_lock lock(mutex_);
    auto& slot = slots_[i % slots_.size()];
    ready_.wait(lock, [&] { return slot.has_value(); });
    Packed p = std::move(*slot);
    slot.reset();
    written_ = i + 1;
    waiting_bytes_ -= p.held();
    lock.unlock();
    can_claim_.notify_all();
    return p;
  }

 private:
  bool may_claim() const {
    return next_ < written_ + slots_.size() && (waiting_bytes_ < kWaitingBudget || next_ == written_);
  }

  void work() {
    Packer packer;
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex_);
        can_claim_.wait(lock, [&] { return stopping_ || next_ >= files_.size() || may_claim(); });
        if (stopping_ || next_ >= files_.size()) return;
        i = next_++;
      }
      Packed p = packer.pack(dir_, files_[i]);
      {
        std::lock_guard lock(mutex_);
        waiting_bytes_ += p.held();
        slots_[i % slots_.size()] = std::move(p);
      }
      ready_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    can_claim_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  const std::filesystem::path& dir_;
  const std::vector<std::string>& files_;
  std::mutex mutex_;
  std::condition_variable can_claim_, ready_;
  std::vector<std::optional<Packed>> slots_;
  std::size_t next_ = 0, written_ = 0, waiting_bytes_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Writer {
 public:
  explicit Writer(ByteBuffer& archive) : zip_(archive) {}

  void write(const std::string& name, Packed p) {
    if (p.error) {
      // The writer would refuse the name before the file was read.
      zip::check_name(name);
      std::rethrow_exception(p.error);
    }
    if (!p.rest) {
      zip_.add_entry(name, p.sums, p.compressed.view());
      return;
    }
    zip_.begin_entry(name);
    if (!streamer_) {
      streamer_.emplace();
      buffer_.reset(new char[kStreamBuffer]);
    }
    streamer_->update({p.head.get(), p.head_size}, zip_.buffer());
    p.head.reset();
    while (std::size_t n = p.rest->read({buffer_.get(), kStreamBuffer}))
      streamer_->update({buffer_.get(), n}, zip_.buffer());
    zip_.end_entry(streamer_->finish(zip_.buffer()));
  }

  void finish() { zip_.finish(); }

 private:
  ZipWriter zip_;
  std::optional<Deflater> streamer_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace

ByteBuffer build_site_archive(const std::filesystem::path& dir, const std::vector<std::string>& files,
                              const PackProgress& progress, unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, files.size()));
  ByteBuffer archive;
  Writer writer(archive);
  auto written = [&](std::size_t i) {
    if (progress) progress(i + 1, files.size());
  };
  if (workers <= 1) {
    Packer packer;
    for (std::size_t i = 0; i < files.size(); ++i) {
      writer.write(files[i], packer.pack(dir, files[i]));
      written(i);
    }
  } else {
    Pipeline pipeline(dir, files, workers);
    for (std::size_t i = 0; i < files.size(); ++i) {
      writer.write(files[i], pipeline.take(i));
      written(i);
    }
  }
  writer.finish();
  return archive;
}

}  // namespace drovan::packer
