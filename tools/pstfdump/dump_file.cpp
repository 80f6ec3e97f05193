#include "dump_file.h"

#include <cstring>
#include <optional>

#include "shown.h"
#include "tq/host/stream_file.h"
#include "walk.h"

namespace pstfdump {

namespace {

std::string ErrorLine(const std::string& name, const std::string& reason) {
  return "pstfdump: " + ShownName(name) + ": " + ShownName(reason) + "\n";
}

// Before the tool waits for a slow pipe, what it has made goes out.
void FlushWriter(void* writer) { static_cast<Writer*>(writer)->Flush(); }

}  // namespace

FileResult DumpFile(const std::string& name, size_t index, const RenderContext& context,
                    Writer& toStdout, ProgressLine& progress) {
  FileResult result;
  std::string error;
  // With -o the output goes to a file of its own, which gets its name only when it is complete.
  std::optional<pstf::convert::OutputFile> outputFile;
  std::optional<pstf::convert::MaildirDelivery> delivery;
  std::optional<Writer> toFile;
  if (context.outputs) {
    if (const std::string& refused = context.outputs->errors[index]; !refused.empty()) {
      result.error = ErrorLine(name, refused);
      return result;
    }
  }
  // A file a walk found is opened as it was found: a regular file, and not through a link unless
  // -L.
  const bool found = context.roots && !(*context.roots)[index].empty();
  const auto file = found ? OpenFound(name, WalkOptions{context.options.followLinks}, &error)
                          : tq::host::StreamFile::Open(name, &error);
  if (!file) {
    RenderFailure(name, error, context, toStdout);
    result.error = ErrorLine(name, error);
    return result;
  }
  if (context.outputs) {
    outputFile.emplace(*context.outputDir, context.outputs->paths[index]);
    if (outputFile->fd() < 0) {
      result.error = "pstfdump: " + ShownName(outputFile->error()) + "\n";
      return result;
    }
    toFile.emplace(outputFile->fd());
  } else if (context.maildir) {
    delivery.emplace(*context.maildir);
    if (delivery->fd() < 0) {
      result.error = "pstfdump: " + ShownName(delivery->error()) + "\n";
      return result;
    }
    toFile.emplace(delivery->fd());
  }
  Writer& out = toFile ? *toFile : toStdout;
  file->OnWait(&FlushWriter, &out);

  const Options& o = context.options;
  const std::unique_ptr<Renderer> renderer = MakeRenderer({name, file->size()}, context, out);
  tq::host::DocumentOptions read;
  read.chunked = o.chunked;
  read.textOutput = !o.noText;
  // The call trace and the reads cost a little per call: only the formats that show them ask.
  read.detail =
      !o.check && (o.format == Format::Events || (o.format == Format::Text && o.chunked) ||
                   (o.reads && o.format != Format::Text));
  read.maxNotes = kNotesShown;
  // The events show the calls alone: no notes, no text. The converters show notes of their own,
  // which name fields by their offsets: those come with the notes (at no cost measured).
  read.notes = o.check || o.format != Format::Events;
  read.text = o.check || o.format != Format::Events;
  read.user1 = kUser1;
  read.user2 = kUser2;

  progress.Reading(index, name, file.get());
  renderer->Start();
  const tq::host::DocumentSummary summary =
      tq::host::StreamDocument(context.filter, *file, *renderer, read);
  renderer->Finish(summary);
  progress.Finished(index, file->bytesTaken());

  result.notes = summary.notes;
  if (const ConversionNotes* notes = renderer->Conversion()) {
    result.notes += notes->count();
    // Where the output is the conversion, its notes go to standard error, where a user who
    // converts sees them; --check shows them among its own lines.
    if (!o.check) {
      const std::string shown = ShownName(name);
      for (const ConversionNote& n : notes->kept()) {
        result.remarks +=
            shown + ":" + std::to_string(n.offset) + ": " + ShownName(n.message) + "\n";
      }
      if (notes->count() > notes->kept().size()) {
        result.remarks += shown + ": " + std::to_string(notes->count() - notes->kept().size()) +
                          " conversion notes not shown\n";
      }
    }
  }
  if (!summary.ok) {
    result.error = ErrorLine(name, summary.error);
  } else if (const std::string failure = renderer->Failure(); !failure.empty()) {
    result.error = ErrorLine(name, failure);  // and an output file keeps no name
  } else if (toFile && !summary.sizeChanged.empty()) {
    // An output file is taken for the document: one of a document that changed as it was read is
    // not given its name. Standard output shows the change as a note.
    result.error = ErrorLine(name, summary.sizeChanged + " (nothing written for it)");
  } else if (toFile) {
    toFile->Flush();
    const std::string where = outputFile ? context.outputs->Shown(index) : delivery->path();
    std::string committed = toFile->failed() ? where + ": " + std::strerror(toFile->error())
                            : outputFile     ? outputFile->Commit(context.options.force)
                                             : delivery->Commit();
    if (outputFile && outputFile->nameTaken()) committed += " (--force replaces it)";
    if (!committed.empty()) result.error = "pstfdump: " + ShownName(committed) + "\n";
  }
  return result;
}

}  // namespace pstfdump
