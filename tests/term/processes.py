"""What both terminal suites ask of processes they did not start themselves."""


def alive(pid):
    """Whether process `pid` exists and has not ended (a zombie has)."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except OSError:
        return False
