"""A user's model folder made of links to the files of Debian's en-US model."""

import pathlib

MODEL = pathlib.Path("/usr/share/pocketsphinx/model/en-us")


def install_model(data_home, locale="xx-XX", damage=None):
    """A model folder for `locale` under `data_home` of links to the en-US model's files, with
    one acoustic-model file replaced by a damaged copy when `damage` names it."""
    folder = data_home / "dictate" / "models" / locale
    acoustic = folder / "acoustic-model"
    acoustic.mkdir(parents=True)
    for part in (MODEL / "en-us").iterdir():
        (acoustic / part.name).symlink_to(part)
    (folder / "language-model.lm.bin").symlink_to(MODEL / "en-us.lm.bin")
    (folder / "dictionary.dict").symlink_to(MODEL / "cmudict-en-us.dict")
    if damage:
        (acoustic / damage).unlink()
        (acoustic / damage).write_bytes(bytes(range(256)) * 16)
    return folder
