"""Several measurements of one quantity, summarised as median and range."""

import statistics


class Sample:
    def __init__(self, values=()):
        self.values = [v for v in values if v is not None]

    def add(self, value):
        if value is not None:
            self.values.append(value)

    def __bool__(self):
        return bool(self.values)

    @property
    def median(self):
        return statistics.median(self.values)

    @property
    def low(self):
        return min(self.values)

    @property
    def high(self):
        return max(self.values)


def ratio(ours, reference):
    """Median over median; None when either side has nothing or the reference is zero."""
    if not ours or not reference or reference.median == 0:
        return None
    return ours.median / reference.median
