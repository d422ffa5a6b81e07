"""Blobs written byte by byte, for what the writer never makes: zstd frames
that keep their size to themselves, declare a wrong one or end cut, and
runs of zeros far longer than the blob."""


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def frame_blob(pieces, declared_change=0, sized=True, cut=False, before=b""):
    """A compressed blob of the frames `before`, then one zstd frame holding
    `pieces`: bytes (stored as raw blocks) and runs of that many zeros (RLE
    blocks: 4 bytes per 128 KiB, so a blob holds gigabytes of zeros). The frame
    declares the size of its content plus `declared_change` (no size at all
    when not `sized`); a `cut` frame lacks its last block, so reading it to its
    end fails."""
    frames = before + zstd_frame(pieces, declared_change, sized, cut)
    inner = b"\x08\x01\x12" + varint(len(frames)) + frames
    return b"\x12" + varint(len(inner)) + inner


def zstd_frame(pieces, declared_change=0, sized=True, cut=False):
    """The frame of frame_blob alone."""
    block = 1 << 17

    def header(size, kind, last=0):
        return (size << 3 | kind << 1 | last).to_bytes(3, "little")

    total = sum(p if isinstance(p, int) else len(p) for p in pieces)
    # A window of 128 KiB, an 8-byte content size or none.
    if sized:
        frame = bytearray(b"\x28\xb5\x2f\xfd\xc0\x38" + (total + declared_change).to_bytes(8, "little"))
    else:
        frame = bytearray(b"\x28\xb5\x2f\xfd\x00\x38")
    for piece in pieces:
        if isinstance(piece, int):
            full, rest = divmod(piece, block)
            frame += (header(block, 1) + b"\x00") * full
            if rest:
                frame += header(rest, 1) + b"\x00"
        else:
            for at in range(0, len(piece), block):
                frame += header(len(piece[at : at + block]), 0) + piece[at : at + block]
    if not cut:
        frame += header(0, 0, last=1)
    return bytes(frame)
