/*
 * Writes small files into a temporary directory and compares the text the readers return.
 * read_doc_text is called where the outcome matters as well as the text, doc_text where the text
 * alone does, and the PDF and Word readers are also called directly to check limits and page
 * splitting. The format travels as a string argument beside the path. Expected strings spell out
 * page headings, tab headings and line breaks, because these are part of the text that callers
 * receive.
 */
#include "formats/doc_text.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "formats/document_fixtures.hpp"
#include "formats/docx_text.hpp"
#include "formats/pdf_text.hpp"
#include "formats/xlsx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

using test::write_file;

TEST(DocText, TextFormatsDecodeTheirFirstBytes) {
  struct Case {
    const char* name;
    // A std::string and not a C string, since some cases hold NUL bytes and are built with an
    // explicit length.
    std::string bytes;
    std::string format;
    // For UTF-8 the limit counts bytes: 2 of "h\xC3\xA9llo" ends after the lead byte, which turns
    // into a three-byte replacement character, so the result can be longer than the limit. For
    // UTF-16 it counts characters: 2 gives "ab", where two bytes would cover no more than the byte
    // order mark.
    std::size_t limit;
    std::string text;
  };
  const Case cases[] = {
      {"plain UTF-8", "Taxes are due in May.\n", "txt", 400000, "Taxes are due in May.\n"},
      {"cut to the first bytes", "abcdef", "md", 4, "abcd"},
      {"a character cut at the limit becomes one replacement", "h\xC3\xA9llo", "txt", 2,
       "h\xEF\xBF\xBD"},
      {"invalid bytes are replaced",
       "a\xFF"
       "b",
       "csv", 100,
       "a\xEF\xBF\xBD"
       "b"},
      {"a UTF-8 byte order mark is dropped", "\xEF\xBB\xBFhello", "json", 100, "hello"},
      {"UTF-16 with its byte order mark", std::string("\xFF\xFEh\0i\0", 6), "txt", 100, "hi"},
      {"UTF-16 cut by characters", std::string("\xFE\xFF\0a\0b\0c", 8), "code", 2, "ab"},
      {"text of an unlisted format", "key: value\n", "other", 100, "key: value\n"},
      {"empty file", "", "txt", 100, ""},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One name without an extension serves all cases, so the decoder can go by nothing but the
    // format argument and the bytes.
    const auto path = dir / "file";
    write_file(path, c.bytes);
    const DocText got = read_doc_text(path, c.format, c.limit);
    // An empty file is also `read`; empty text by itself does not mean that a file has no text.
    EXPECT_EQ(got.outcome, TextOutcome::read);
    EXPECT_EQ(got.text, c.text);
  }
}

// Bytes decoded as text would only send junk to the model.
TEST(DocText, FilesWithoutTextGiveNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string format;
  };
  // For image, audio and video the format alone decides, even when the bytes would decode well.
  // For "other" the content decides: the first such case has six NULs among its ten bytes, the
  // second 64 undecodable bytes out of 67.
  const Case cases[] = {
      {"image, even with text-like bytes", "GIF89a this is a picture", "image"},
      {"audio", "ID3\x03\x00 some tags", "audio"},
      {"video", "....ftypmp42", "video"},
      {"binary file of an unlisted format", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10),
       "other"},
      {"unlisted format of mostly undecodable bytes", std::string(64, '\xFE') + "abc", "other"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "f", c.bytes);
    const DocText got = read_doc_text(dir / "f", c.format);
    EXPECT_EQ(got.outcome, TextOutcome::no_text);
    EXPECT_EQ(got.text, "");
  }
}

TEST(DocText, BinarySniffingKeepsTextOfEveryScript) {
  struct Case {
    const char* name;
    std::string head;
    bool binary;
  };
  // A single NUL is enough to make a sample binary, unless a UTF-16 mark explains it. Other bad
  // bytes are weighed against the whole: 20 control characters of 23 are too many, 1 stray byte of
  // 101 is not. A character cut off at the end is not held against the text, because a sample may
  // stop anywhere.
  const Case cases[] = {
      {"ASCII with tabs and CR LF", "a\tb\r\nc\f", false},
      {"accented and CJK text", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", false},
      {"a character cut at the end of the sample", "abc\xE6\x97", false},
      {"UTF-16 with its mark", std::string("\xFF\xFEh\0", 4), false},
      {"a NUL byte", std::string("abc\0def", 7), true},
      {"control characters", std::string(20, '\x01') + "abc", true},
      {"one stray byte in long text", std::string(100, 'a') + "\xFF", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looks_binary(c.head), c.binary);
  }
}

// A failure comes back as an outcome with empty text and a line on stderr, not as an exception.
// `failed` is distinct from `no_text`, which is for files that were read and hold nothing to
// decode.
TEST(DocText, UnreadableFilesGiveNothingAndSaySo) {
  test::TempDir dir;
  write_file(dir / "broken.pdf", "%PDF-1.4 nothing more");
  write_file(dir / "broken.xlsx", "not a zip");
  write_file(dir / "broken.docx", "not a zip");
  // The locked copy is made from a plain PDF, so it is well formed and fails for want of the
  // password alone.
  write_pdf(dir / "plain.pdf", {"Secret plans"});
  encrypt_pdf(dir / "plain.pdf", dir / "locked.pdf", "hunter2");
  // The last entry is the temporary directory itself: a path that exists but is no regular file.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir / "missing.txt", "txt"},  {dir / "broken.pdf", "pdf"}, {dir / "broken.xlsx", "xlsx"},
      {dir / "broken.docx", "docx"}, {dir / "locked.pdf", "pdf"}, {dir.path(), "txt"},
  };
  for (const auto& [path, format] : cases) {
    SCOPED_TRACE(path.filename().string());
    // The capture is opened and closed inside the loop, so each log belongs to one case.
    // GoogleTest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    const DocText got = read_doc_text(path, format);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.outcome, TextOutcome::failed);
    EXPECT_EQ(got.text, "");
    EXPECT_NE(log.find("[ask] text failed " + path.string()), std::string::npos) << log;
  }
}

TEST(PdfText, PagesInOrderUnderTheirNumbers) {
  test::TempDir dir;
  write_pdf(dir / "report.pdf", {"First page words", "Second page\nhas two lines", "Third"});
  const std::string text = pdf_text(dir / "report.pdf", kDocTextLimit);
  // The later searches begin with "\n", which makes sure that those headings start on a line of
  // their own. The first heading has nothing before it and must stand at position 0.
  const auto p1 = text.find("[page 1]\nFirst page words");
  const auto p2 = text.find("\n[page 2]\nSecond page\nhas two lines");
  const auto p3 = text.find("\n[page 3]\nThird");
  EXPECT_EQ(p1, 0u) << text;
  // These must stop the test before the comparison below: npos is the largest size_t, so a lost
  // third page would still satisfy p2 < p3.
  ASSERT_NE(p2, std::string::npos) << text;
  ASSERT_NE(p3, std::string::npos) << text;
  EXPECT_LT(p2, p3);
  // Research copies are named by their id, without an extension.
  fs::copy_file(dir / "report.pdf", dir / "r-123");
  EXPECT_EQ(doc_text(dir / "r-123", "pdf"), text);
}

TEST(PdfText, StopsAtTheLimitAndCutsThere) {
  test::TempDir dir;
  const std::string line(50, 'x');
  write_pdf(dir / "long.pdf", {line, line, line, line});
  // The uncut text serves as the reference, so the test does not depend on the exact white space
  // between pages.
  const std::string whole = pdf_text(dir / "long.pdf", kDocTextLimit);
  // "[page 1]\n" takes 9 characters, so 10 keeps a single x. Heading and line together take 59, so
  // 60 ends just past them, and 120 ends beyond the first page.
  for (std::size_t limit : {10u, 60u, 120u}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(pdf_text(dir / "long.pdf", limit), whole.substr(0, limit));
  }
}

TEST(PdfText, FirstPagesOnlyOnePerString) {
  test::TempDir dir;
  write_pdf(dir / "four.pdf", {"One", "Two", "Three", "Four"});
  const auto trimmed = [](std::vector<std::string> pages) {
    // For a page of nothing but blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // the whole string is erased.
    for (std::string& p : pages) p.erase(p.find_last_not_of(" \n") + 1);
    return pages;
  };
  EXPECT_EQ(trimmed(pdf_page_texts(dir / "four.pdf", 3)), (std::vector<std::string>{"One", "Two", "Three"}));
  // Asking for more pages than the file has gives the four that exist, with no padding.
  EXPECT_EQ(trimmed(pdf_page_texts(dir / "four.pdf", 9)), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
  EXPECT_TRUE(pdf_page_texts(dir / "four.pdf", 0).empty());
  test::write_file(dir / "fake.pdf", "%PDF-1.4 not really");
  // Called directly, the PDF reader throws; a broken PDF given to read_doc_text ends as `failed`
  // instead.
  EXPECT_THROW(pdf_page_texts(dir / "fake.pdf", 3), std::runtime_error);
}

// Each thread has its own MuPDF context; sharing one would corrupt its state.
TEST(PdfText, ManyThreadsReadAtOnce) {
  test::TempDir dir;
  std::vector<std::string> pages;
  for (int i = 0; i < 20; ++i) pages.push_back("Page text number " + std::to_string(i));
  write_pdf(dir / "many.pdf", pages);
  const std::string expected = pdf_text(dir / "many.pdf", kDocTextLimit);
  // Sized before the threads start and never resized. Each thread writes only its own element, so
  // no lock is needed.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  // `t` is captured by value because the loop variable moves on while the thread runs; the other
  // captures are references to locals that outlive the joins.
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Ten rounds each make it likely that the reads overlap.
      for (int round = 0; round < 10; ++round) got[t] = doc_text(dir / "many.pdf", "pdf");
    });
  // Joining first also makes the threads' writes to `got` visible to the comparison below.
  for (auto& t : threads) t.join();
  for (const auto& text : got) EXPECT_EQ(text, expected);
}

TEST(DocxText, BodyParagraphsInOrder) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;
  };
  // Paragraphs are separated by "\n" with none after the last. The same element name can mean
  // different things: w:tab inside w:tabs defines a tab stop and adds nothing, while w:tab inside
  // a run is a tab character.
  const Case cases[] = {
      {"runs join into one paragraph",
       "<w:p><w:r><w:t>Hello </w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>Second</w:t></w:r></w:p>",
       "Hello world\nSecond"},
      {"tabs and breaks inside runs; tab stops are no text",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
       "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>",
       "a\tb\nc"},
      {"table cells are paragraphs",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc>"
       "<w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "A1\nB1"},
      {"an empty paragraph is an empty line",
       "<w:p><w:r><w:t>x</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>y</w:t></w:r></w:p>", "x\n\ny"},
      {"deleted text and field codes are left out",
       "<w:p><w:r><w:delText>old</w:delText></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
       "<w:r><w:t>new</w:t></w:r></w:p>",
       "new"},
      {"the fallback copy of alternate content is read once",
       "<w:p><w:r><mc:AlternateContent><mc:Choice><w:t>box</w:t></mc:Choice>"
       "<mc:Fallback><w:t>box</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>",
       "box"},
      {"non-ASCII text",
       "<w:p><w:r><w:t>Gr\xC3\xBC\xC3\x9F"
       "e</w:t></w:r></w:p>",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_docx(dir / "doc.docx", c.body);
    EXPECT_EQ(doc_text(dir / "doc.docx", "docx"), c.text);
  }
  write_docx(dir / "doc.docx", "<w:p><w:r><w:t>abcdef</w:t></w:r></w:p>");
  // The limit applies to the extracted text, not to the XML around it: 3 of "abcdef" leaves "abc".
  EXPECT_EQ(docx_text(dir / "doc.docx", 3), "abc");
}

TEST(DocText, SpreadsheetTabsAsCommaJoinedLines) {
  test::TempDir dir;
  {
    // The inner block ends the writer's life before the file is read; save() is what completes the
    // workbook on disk.
    test::xlsx_fixtures::Writer book(dir / "book.xlsx");
    lxw_worksheet* first = book.sheet("Costs");
    worksheet_write_string(first, 0, 0, "item", nullptr);
    worksheet_write_string(first, 0, 1, "amount", nullptr);
    worksheet_write_string(first, 1, 0, "rent, flat", nullptr);
    worksheet_write_number(first, 1, 1, 950, nullptr);
    // A sheet without cells leaves no heading in the text.
    book.sheet("Empty");
    lxw_worksheet* third = book.sheet("Notes");
    worksheet_write_string(third, 0, 0, "ok", nullptr);
    // Column 1 is skipped on purpose: the gap must show as an empty field, "ok,,True", so that
    // columns keep their places.
    worksheet_write_boolean(third, 0, 2, 1, nullptr);
    book.save();
  }
  // Fields are joined without quoting, so the comma inside "rent, flat" looks like a separator.
  // The text is meant for reading and cannot be split back into cells.
  EXPECT_EQ(doc_text(dir / "book.xlsx", "xlsx"),
            "Tab: Costs\nitem,amount\nrent, flat,950\n\nTab: Notes\nok,,True");
  // "Tab: Costs\n" is 11 characters, so a limit of 12 leaves one character of the first row.
  // Headings count towards the limit.
  EXPECT_EQ(doc_text(dir / "book.xlsx", "xlsx", 12), "Tab: Costs\ni");
}

}  // namespace
}  // namespace vt::server
