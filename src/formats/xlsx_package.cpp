/*
 * Opens a zip package and reads single parts of it as a forward-only stream of XML nodes. Each
 * step of the XML reader may call back for more bytes, which are unpacked from the zip entry on
 * demand and counted against a size cap. Errors met inside the C callbacks are only recorded
 * there, and next() throws them once libxml2 has returned. A stream reads through its Archive's
 * handle, so the Archive must outlive it.
 */
#include "formats/xlsx_package.hpp"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/text.hpp"
#include "formats/document_file.hpp"

namespace vt::xlsx {
namespace {

// No network, no external DTD, no entity substitution: a workbook part is plain data.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;

// The text belongs to `error`, so it is copied before zip_error_fini releases it.
std::string zip_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

int read_callback(void* context, char* buffer, int length) {
  return static_cast<XmlStream*>(context)->pull(buffer, length);
}

void error_callback(void* context, xmlErrorPtr error) {
  // Warnings are dropped; whatever is recorded here makes next() throw.
  if (error != nullptr && error->level >= XML_ERR_ERROR) {
    static_cast<XmlStream*>(context)->record_error(error->message);
  }
}

}  // namespace

Archive::Archive(const std::filesystem::path& path) {
  // Opened as a document first, so that only a regular file is read and a named pipe never
  // holds the reader; libzip then opens exactly that file.
  const std::string name = server::DocumentFile::shown(path).filename().string();
  std::optional<server::DocumentFile> file;
  try {
    file.emplace(server::DocumentFile::open(path));
  } catch (const std::system_error& e) {
    throw Error("cannot open workbook " + name + ": " +
                zip_message(e.code().value() == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN));
  }
  int code = 0;
  archive_ = zip_open(file->descriptor_path().c_str(), ZIP_RDONLY, &code);
  if (archive_ == nullptr) throw Error("cannot open workbook " + name + ": " + zip_message(code));
}

Archive::~Archive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

// Ignores case as the XmlStream constructor does, so both find the same part for a name.
bool Archive::contains(const std::string& name) const {
  return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

XmlStream::XmlStream(Archive& archive, const std::string& name, std::uint64_t max_bytes)
    : name_(name), max_bytes_(max_bytes) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  const zip_int64_t index = zip_name_locate(archive.archive_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) fail("the part is missing");
  file_ = zip_fopen_index(archive.archive_, static_cast<zip_uint64_t>(index), 0);
  if (file_ == nullptr) fail(zip_strerror(archive.archive_));
  // The reader keeps `this` for its callbacks, so the stream must stay at its address. `file_` has
  // to be open already, as pull reads from it.
  reader_ = xmlReaderForIO(read_callback, nullptr, this, name.c_str(), nullptr, kParseOptions);
  if (reader_ == nullptr) {
    // A constructor that throws does not run the destructor, so the entry is closed by hand.
    zip_fclose(file_);
    fail(failure_.empty() ? "cannot start the XML reader" : failure_);
  }
  xmlTextReaderSetStructuredErrorHandler(reader_, error_callback, this);
}

XmlStream::~XmlStream() {
  // The reader goes first because its input comes from `file_`; it was given no close callback, so
  // the entry is closed separately.
  if (reader_ != nullptr) xmlFreeTextReader(reader_);
  if (file_ != nullptr) zip_fclose(file_);
}

void XmlStream::fail(const std::string& why) const {
  throw Error("cannot read " + name_ + " in the workbook: " + why);
}

// Follows libxml2's read contract: the number of bytes, 0 at the end, -1 on failure. A failure
// sticks, so later calls read nothing more.
int XmlStream::pull(char* buffer, int length) {
  if (!failure_.empty()) return -1;
  const zip_int64_t got = zip_fread(file_, buffer, static_cast<zip_uint64_t>(length));
  if (got < 0) {
    failure_ = zip_file_strerror(file_);
    return -1;
  }
  read_bytes_ += static_cast<std::uint64_t>(got);
  // Counts the bytes really unpacked, not a size the archive declares. With a cap of 100, a part
  // of exactly 100 bytes passes and the 101st byte fails.
  if (read_bytes_ > max_bytes_) {
    failure_ = "it unpacks to more than " + std::to_string(max_bytes_) + " bytes";
    return -1;
  }
  return static_cast<int>(got);
}

void XmlStream::record_error(const char* message) {
  // Keeps the first error only, since later ones often just follow from it.
  if (parse_error_.empty() && message != nullptr)
    parse_error_ = text::trim_end_chars(message, " \r\n");
}

bool XmlStream::next() {
  const int status = xmlTextReaderRead(reader_);
  // The size cap and archive errors come first: the parser's own message would only say that
  // the input ended early.
  if (!failure_.empty()) fail(failure_);
  // A recorded error fails the read even when the parser recovered and returned a node.
  if (status < 0 || !parse_error_.empty()) {
    fail(parse_error_.empty() ? "malformed XML" : "malformed XML (" + parse_error_ + ")");
  }
  if (status == 0) return false;
  if (xmlTextReaderNodeType(reader_) == XML_READER_TYPE_DOCUMENT_TYPE) {
    fail("it holds a document type declaration");
  }
  return true;
}

bool XmlStream::is_start() const {
  return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_ELEMENT;
}

bool XmlStream::is_end() const {
  return xmlTextReaderNodeType(reader_) == XML_READER_TYPE_END_ELEMENT;
}

bool XmlStream::is_empty_element() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }

int XmlStream::depth() const { return xmlTextReaderDepth(reader_); }

// The view points into the reader's own memory and must not be used after the stream is gone.
std::string_view XmlStream::name() const {
  const xmlChar* local = xmlTextReaderConstLocalName(reader_);
  return local == nullptr ? std::string_view() : reinterpret_cast<const char*>(local);
}

std::optional<std::string> XmlStream::attribute(const char* name) const {
  xmlChar* value = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Matches by namespace URI, so the prefix chosen in the part does not matter.
std::optional<std::string> XmlStream::attribute(const char* local_name,
                                                const char* namespace_uri) const {
  xmlChar* value =
      xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(local_name),
                                  reinterpret_cast<const xmlChar*>(namespace_uri));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Call it on a start tag; it leaves the reader on the matching end tag. Text of nested elements is
// joined without separators: "<si><t>a</t><t>b</t></si>" gives "ab".
std::string XmlStream::element_text() {
  std::string text;
  // An element written as "<t/>" has no end tag node, so waiting for one would run into the
  // elements after it.
  if (is_empty_element()) return text;
  const int start_depth = depth();
  while (next()) {
    switch (xmlTextReaderNodeType(reader_)) {
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const xmlChar* value = xmlTextReaderConstValue(reader_);
        if (value != nullptr) text += reinterpret_cast<const char*>(value);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        // An end tag has the depth of its start tag, so those of nested elements lie deeper and
        // are passed over.
        if (depth() == start_depth) return text;
        break;
      default:
        break;
    }
  }
  fail("an element is not closed");
}

// The content is still parsed on the way, so it counts towards the size cap and errors in it
// throw. Like element_text, it ends on the element's end tag.
void XmlStream::skip_element() {
  if (is_empty_element()) return;
  const int start_depth = depth();
  while (next()) {
    if (is_end() && depth() == start_depth) return;
  }
  fail("an element is not closed");
}

}  // namespace vt::xlsx
