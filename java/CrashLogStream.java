import java.io.OutputStream;

// The VM's System.err and System.out: everything printed to them goes to "crash.log", each
// thread's lines whole.
public class CrashLogStream extends OutputStream
{
    private native void WriteToCrashLog(byte[] bytes, int length);

    /** Made by the engine at start-up, which makes System.err and System.out print through one each. */
    public CrashLogStream()
    {
    }

    /** Writes one byte into crash.log. */
    @Override
    public void write(int b)
    {
        WriteToCrashLog(new byte[] {(byte) b}, 1);
    }

    /** Writes length bytes from offset into crash.log. */
    @Override
    public void write(byte[] bytes, int offset, int length)
    {
        if (offset == 0)
            WriteToCrashLog(bytes, length);
        else
            WriteToCrashLog(java.util.Arrays.copyOfRange(bytes, offset, offset + length), length);
    }
}
