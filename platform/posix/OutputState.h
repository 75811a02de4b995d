#pragma once

// Where the standard output stands, in one place: what it still takes, and the line on its way.
// Every move is one member; StandardOutput makes them with its lock held.
namespace platform::posix {

class OutputState {
  public:
    // open -> sealed (the last line handed over) -> finished (it has left); any of those ->
    // abandoned (an end at once); any -> closing (the object goes).
    enum class Stream { open, sealed, finished, abandoned, closing };
    // none -> whole (a line on its way, the reader has whole lines only) <-> partway (the reader
    // has part of it) -> none.
    enum class Line { none, whole, partway };

    Stream stream() const { return stream_; }
    Line line() const { return line_; }

    // Whether a line handed over now is taken.
    bool takesLines() const { return stream_ == Stream::open; }
    // Whether bytes may go out now: checked with the lock held right before every write.
    bool mayWrite() const { return stream_ != Stream::abandoned && stream_ != Stream::closing; }

    void seal() { stream_ = Stream::sealed; }
    void lastLeft() {
        if (stream_ == Stream::sealed) stream_ = Stream::finished;
    }
    void abandon() {
        if (stream_ != Stream::closing) stream_ = Stream::abandoned;
    }
    void close() { stream_ = Stream::closing; }

    void take() { line_ = Line::whole; }
    void wrote(bool restToGo) { line_ = restToGo ? Line::partway : Line::whole; }
    void lineDone() { line_ = Line::none; }

  private:
    Stream stream_ = Stream::open;
    Line line_ = Line::none;
};

}  // namespace platform::posix
