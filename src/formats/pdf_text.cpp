#include "formats/pdf_text.hpp"

#include <mupdf/fitz.h>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/utf8.hpp"
#include "formats/document_file.hpp"

namespace vt::server {
namespace {

// MuPDF's cache of decoded resources (fonts above all), shared by every thread; text
// extraction needs little of it, and the process is long-lived.
constexpr std::size_t kStoreBytes = std::size_t{64} << 20;

// MuPDF reports problems through its error and warning callbacks; the caller turns failures
// into its own log line, so MuPDF's own printing is silenced.
void quiet(void*, const char*) {}

// The context every thread's context is cloned from. MuPDF shares its resource store between
// clones and guards it with these locks. Created on first use and kept for the process's life.
class BaseContext {
 public:
  BaseContext() {
    locks_.user = mutexes_.data();
    locks_.lock = [](void* user, int n) { static_cast<std::mutex*>(user)[n].lock(); };
    locks_.unlock = [](void* user, int n) { static_cast<std::mutex*>(user)[n].unlock(); };
    ctx_ = fz_new_context(nullptr, &locks_, kStoreBytes);
    if (!ctx_) return;
    fz_set_error_callback(ctx_, quiet, nullptr);
    fz_set_warning_callback(ctx_, quiet, nullptr);
    bool registered = true;
    fz_try(ctx_) { fz_register_document_handlers(ctx_); }
    fz_catch(ctx_) { registered = false; }
    if (!registered) {
      fz_drop_context(ctx_);
      ctx_ = nullptr;
    }
  }
  fz_context* get() const { return ctx_; }

 private:
  std::array<std::mutex, FZ_LOCK_MAX> mutexes_;
  fz_locks_context locks_{};
  fz_context* ctx_ = nullptr;
};

fz_context* base_context() {
  static BaseContext base;
  return base.get();
}

// One MuPDF context per thread: a context must never be used by two threads at once.
class ThreadContext {
 public:
  ThreadContext() {
    if (fz_context* base = base_context()) ctx_ = fz_clone_context(base);
    if (ctx_) {
      fz_set_error_callback(ctx_, quiet, nullptr);
      fz_set_warning_callback(ctx_, quiet, nullptr);
    }
  }
  ~ThreadContext() {
    if (ctx_) fz_drop_context(ctx_);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  fz_context* get() const { return ctx_; }

 private:
  fz_context* ctx_ = nullptr;
};

fz_context* thread_context() {
  thread_local ThreadContext context;
  if (!context.get()) throw std::runtime_error("the PDF reader could not start");
  return context.get();
}

// Owns an open document. Dropping never throws in MuPDF.
struct OpenDocument {
  fz_context* ctx;
  fz_document* doc = nullptr;
  ~OpenDocument() {
    if (doc) fz_drop_document(ctx, doc);
  }
};

// Each MuPDF call runs inside its own fz_try, and no C++ object lives inside it: MuPDF's
// errors are long jumps, which must not cross destructors or C++ exceptions.
fz_document* open_pdf(fz_context* ctx, const char* file, std::string& error) {
  fz_stream* stream = nullptr;
  fz_document* doc = nullptr;
  fz_var(stream);
  fz_var(doc);
  fz_try(ctx) {
    stream = fz_open_file(ctx, file);
    // By type, not by file name: research copies are named by their id, without an extension.
    doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) {
    error = fz_caught_message(ctx);
    return nullptr;
  }
  return doc;
}

bool count_pages(fz_context* ctx, fz_document* doc, int& pages, bool& locked, std::string& error) {
  fz_try(ctx) {
    locked = fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "");
    pages = locked ? 0 : fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    error = fz_caught_message(ctx);
    return false;
  }
  return true;
}

fz_buffer* page_text(fz_context* ctx, fz_document* doc, int number, std::string& error) {
  fz_page* page = nullptr;
  fz_buffer* text = nullptr;
  fz_var(page);
  fz_var(text);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, number);
    text = fz_new_buffer_from_page(ctx, page, nullptr);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) {
    error = fz_caught_message(ctx);
    return nullptr;
  }
  return text;
}

// Opens the PDF and hands each page's text (UTF-8 repaired) to `take`, in page order, until
// `take` answers false or the pages run out.
void each_page_text(const std::filesystem::path& path,
                    const std::function<bool(int number, std::string text)>& take) {
  // Opened as a document first (a regular file only, never waiting on a pipe); MuPDF then
  // opens exactly that file.
  std::optional<DocumentFile> file;
  try {
    file.emplace(DocumentFile::open(path));
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("cannot open the PDF: ") + e.what());
  }
  fz_context* ctx = thread_context();
  std::string error;
  OpenDocument open{ctx, open_pdf(ctx, file->descriptor_path().c_str(), error)};
  if (!open.doc) throw std::runtime_error("cannot open the PDF: " + error);
  int pages = 0;
  bool locked = false;
  if (!count_pages(ctx, open.doc, pages, locked, error))
    throw std::runtime_error("cannot read the PDF: " + error);
  if (locked) throw std::runtime_error("the PDF needs a password");

  for (int i = 0; i < pages; ++i) {
    fz_buffer* buffer = page_text(ctx, open.doc, i, error);
    if (!buffer)
      throw std::runtime_error("cannot read page " + std::to_string(i + 1) + ": " + error);
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    std::string text;
    try {
      text = utf8::repair(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (...) {
      fz_drop_buffer(ctx, buffer);
      throw;
    }
    fz_drop_buffer(ctx, buffer);
    if (!take(i + 1, std::move(text))) break;
  }
}

}  // namespace

std::string pdf_text(const std::filesystem::path& path, std::size_t limit) {
  std::string out;
  std::size_t chars = 0;
  each_page_text(path, [&](int number, std::string text) {
    std::string page = (number > 1 ? "\n[page " : "[page ") + std::to_string(number) + "]\n" + text;
    chars += utf8::count_chars(page);
    out += page;
    return chars <= limit;
  });
  return chars > limit ? utf8::first_chars(out, limit) : out;
}

std::vector<std::string> pdf_page_texts(const std::filesystem::path& path, int max_pages) {
  std::vector<std::string> pages;
  if (max_pages <= 0) return pages;
  each_page_text(path, [&](int, std::string text) {
    pages.push_back(std::move(text));
    return static_cast<int>(pages.size()) < max_pages;
  });
  return pages;
}

}  // namespace vt::server
