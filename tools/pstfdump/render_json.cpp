// The json and jsonl formats: one object per file, written as the document is read. Fields go out
// as they come; the body, which the object shows after them, waits in a spool, and so does the
// per-read detail of --reads. Nothing of the document is held in memory but the notes shown, what a
// spool keeps before it moves to its file, while the document's header block is read for its ids,
// the lines that hold them and, of a message id field, no more than an id can be.
#include <optional>
#include <string>
#include <vector>

#include "convert/mail_address.h"
#include "convert/message_id.h"
#include "convert/spool.h"
#include "convert/transport_headers.h"
#include "json_out.h"
#include "render.h"
#include "shown.h"

namespace pstfdump {

namespace {

// A list written apart from the object it belongs to, as elements at `depth`.
class Spilled {
 public:
  Spilled(bool pretty, int depth) : writer_(spool_), json_(writer_.out(), pretty, depth) {}
  JsonOut& json() { return json_; }
  void Gathered() { writer_.Gathered(); }
  // Copies the elements into `out` at the place of a container just opened there. False, with
  // nothing copied, when they could not all be kept: failure() says why.
  bool Into(Writer& out, JsonOut& into, uint64_t count) {
    writer_.Flush();
    if (!spool_.CopyTo(out)) return false;
    into.Elements({}, count);
    return true;
  }
  std::string failure() const { return spool_.Failure(); }

 private:
  pstf::convert::Spool spool_;
  Writer writer_;
  JsonOut json_;
};

class JsonRenderer final : public Renderer {
 public:
  JsonRenderer(const FileInfo& file, const RenderContext& context, Writer& out)
      : name_(file.name),
        context_(context),
        pretty_(context.options.format == Format::Json),
        w_(out),
        j_(out.out(), pretty_),
        body_(pretty_, 2) {
    if (context.options.reads) reads_.emplace(pretty_, 2);
  }

  void FieldBegin(const tq::host::FieldStart& f) override {
    Head();
    j_.BeginObject();
    j_.Key("number");
    j_.UInt(f.number);
    j_.Key("type");
    if (f.type.empty()) {
      j_.Null();
    } else {
      j_.String(ShownName(f.type));
    }
    j_.Key("leadCode");
    j_.Int(f.leadCode);
    j_.Key("markCode");
    j_.Int(f.markCode);
    j_.Key("offset");
    j_.Int(f.offset);
    j_.Key("text");
    j_.BeginString();
    inField_ = true;
    if (!thread_ && f.type == pstf::convert::kTransportHeadersType) {
      thread_.emplace();
      inThread_ = true;
    }
    if (f.type == pstf::convert::kMessageIdType) idText_.emplace();
  }

  void Text(std::string_view utf8) override {
    Head();
    if (inField_) {
      j_.Part(utf8);
      w_.Gathered();
      if (inThread_) thread_->Feed(utf8);
      KeepIdText(utf8);
      return;
    }
    if (!inParagraph_) {
      body_.json().BeginString();
      inParagraph_ = true;
      ++paragraphs_;
    }
    body_.json().Part(utf8);
    body_.Gathered();
  }

  void FieldEnd(const tq::host::FieldStop& f) override {
    j_.EndString();
    j_.Key("closed");
    j_.Bool(f.byEndTag);
    j_.EndObject();
    inField_ = false;
    inThread_ = false;
    if (idText_) {
      messageId_.SeeField(std::move(*idText_), -1, nullptr);
      idText_.reset();
    }
    w_.Gathered();
  }

  void Break(int64_t) override {
    if (inField_) {
      j_.Part("\n");
      if (inThread_) thread_->Feed("\n");
      KeepIdText("\n");
    }
  }

  void BodyParagraphEnd(int64_t) override { EndParagraph(); }

  void OnNote(const tq::host::Note& note) override { notes_.push_back(note); }

  void Read(const tq::host::ReadEnd& read) override {
    if (!reads_) return;
    JsonOut& r = reads_->json();
    r.BeginObject();
    r.Key("result");
    r.Int(read.result);
    r.Key("saved");
    r.BeginObject();
    r.Key("pos");
    r.Int(read.saved.pos);
    r.Key("tagPos");
    r.Int(read.saved.tagPos);
    r.Key("flags");
    r.UInt(read.saved.flags);
    r.Key("tagTable");
    r.UInt(read.saved.tagTable);
    r.Key("fieldNo");
    r.UInt(read.saved.fieldNo);
    r.EndObject();
    r.EndObject();
    ++readCount_;
    reads_->Gathered();
  }

  void Finish(const tq::host::DocumentSummary& summary) override {
    if (!started_ && !summary.ok) {
      RenderFailure(name_, summary.error, context_, w_);
      return;
    }
    Head();
    EndParagraph();
    j_.EndArray();  // fields
    j_.Key("body");
    j_.BeginArray();
    w_.Flush();
    std::string failure;
    if (!body_.Into(w_, j_, paragraphs_)) failure = body_.failure();
    j_.EndArray();
    j_.Key("bytes");
    j_.Int(summary.bytes);
    j_.Key("counts");
    j_.BeginObject();
    const std::pair<const char*, uint64_t> counts[] = {
        {"characters", summary.characters}, {"breaks", summary.breaks}, {"fields", summary.fields},
        {"fieldEnds", summary.fieldEnds},   {"reads", summary.reads},   {"notes", summary.notes}};
    for (const auto& [key, value] : counts) {
      j_.Key(key);
      j_.UInt(value);
    }
    j_.EndObject();
    j_.Key("notes");
    j_.BeginArray();
    for (const tq::host::Note& n : notes_) {
      j_.BeginObject();
      j_.Key("offset");
      j_.Int(n.offset);
      j_.Key("kind");
      j_.String(tq::host::NoteKindName(n.kind));
      j_.Key("message");
      j_.String(n.message);
      j_.EndObject();
    }
    j_.EndArray();
    if (reads_) {
      j_.Key("reads");
      j_.BeginArray();
      w_.Flush();
      if (!reads_->Into(w_, j_, readCount_) && failure.empty()) failure = reads_->failure();
      j_.EndArray();
      j_.Key("hostFile");
      j_.BeginObject();
      j_.Key("reads");
      j_.UInt(summary.hostReads);
      j_.Key("largestRead");
      j_.UInt(summary.largestRead);
      j_.EndObject();
    }
    // Last but for an error, so that the keys before them stay where readers found them.
    if (thread_) ThreadKeys(thread_->End());
    // An object that lacks what it shows says so in "error", and the file fails.
    if (!summary.ok) {
      j_.Key("error");
      j_.String(ShownName(summary.error));
    } else if (!failure.empty()) {
      failure_ = failure + (context_.outputs ? " (nothing written for it)"
                                             : " (its object ends with \"error\")");
      j_.Key("error");
      j_.String(failure);
    }
    j_.EndObject();
    w_.out().push_back('\n');
    w_.Flush();
  }

  std::string Failure() const override { return failure_; }

 private:
  // The object's start, written with the first event so that a file that fails before any gives
  // the plain error object.
  void Head() {
    if (started_) return;
    started_ = true;
    j_.BeginObject();
    j_.Key("file");
    j_.String(ShownName(name_));
    j_.Key("fields");
    j_.BeginArray();
  }

  void IdList(const char* key, const std::vector<std::string>& ids) {
    j_.Key(key);
    j_.BeginArray();
    for (const std::string& id : ids) j_.String(id);
    j_.EndArray();
  }

  // The ids that the message's Message-ID, In-Reply-To and References would hold.
  void ThreadKeys(const pstf::convert::ThreadIds& ids) {
    j_.Key("message_id");
    if (const std::optional<std::string> id = messageId_.Id(&ids)) {
      j_.String(*id);
    } else {
      j_.Null();
    }
    IdList("in_reply_to", ids.inReplyTo);
    IdList("references", ids.references);
  }

  // The text of a message id field, kept up to one byte past the longest id: a longer one is no id
  // whatever follows.
  void KeepIdText(std::string_view utf8) {
    if (!idText_) return;
    const size_t room = pstf::convert::kLongestMessageId + 1 - idText_->size();
    idText_->append(utf8.substr(0, room));
  }

  void EndParagraph() {
    if (!inParagraph_) return;
    body_.json().EndString();
    inParagraph_ = false;
  }

  const std::string& name_;
  const RenderContext& context_;
  bool pretty_;
  Writer& w_;
  JsonOut j_;
  Spilled body_;
  std::optional<Spilled> reads_;
  bool started_ = false;
  bool inField_ = false;
  bool inParagraph_ = false;
  uint64_t paragraphs_ = 0;
  uint64_t readCount_ = 0;
  std::vector<tq::host::Note> notes_;  // at most kNotesShown
  std::string failure_;
  // The first header block: read while it comes, when the document has one.
  std::optional<pstf::convert::TransportHeaderReader> thread_;
  bool inThread_ = false;
  // The message id fields, seen as eml sees them; the text of the one being read.
  pstf::convert::MessageIdChoice messageId_;
  std::optional<std::string> idText_;
};

}  // namespace

std::unique_ptr<Renderer> MakeJsonRenderer(const FileInfo& file, const RenderContext& context,
                                           Writer& out) {
  return std::make_unique<JsonRenderer>(file, context, out);
}

}  // namespace pstfdump
