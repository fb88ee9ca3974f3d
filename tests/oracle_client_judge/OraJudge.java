// Encodes values with the Oracle JDBC thin driver's own classes (no
// connection needed) so that the binding's byte images can be compared
// with a real Oracle client. One request a line on stdin, one answer a line
// on stdout: the image in hexadecimal, or "ERR" and a message.
//   N <decimal>                          NUMBER of a decimal text
//   L <long>                             NUMBER of a 64-bit integer
//   D <double>                           NUMBER of a double
//   T <y> <mo> <d> <h> <mi> <s> <ns>     TIMESTAMP
//   Z <y> <mo> <d> <h> <mi> <s> <ns> <zone>  TIMESTAMP WITH TIME ZONE of a local time
//   DS <text> / YM <text>                INTERVAL DAY TO SECOND / YEAR TO MONTH
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.math.BigDecimal;
import java.sql.Timestamp;
import java.time.LocalDateTime;
import java.time.ZoneId;
import java.time.ZonedDateTime;

public class OraJudge {
  static String hex(byte[] b) {
    StringBuilder s = new StringBuilder();
    for (int i = 0; i < b.length; i++) {
      if (i > 0) s.append(' ');
      s.append(String.format("%02X", b[i] & 0xFF));
    }
    return s.toString();
  }

  static LocalDateTime local(String[] p) {
    return LocalDateTime.of(Integer.parseInt(p[1]), Integer.parseInt(p[2]), Integer.parseInt(p[3]),
        Integer.parseInt(p[4]), Integer.parseInt(p[5]), Integer.parseInt(p[6]), Integer.parseInt(p[7]));
  }

  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
    PrintStream out = new PrintStream(System.out, false, "UTF-8");
    String line;
    while ((line = in.readLine()) != null) {
      String[] p = line.split(" ");
      try {
        switch (p[0]) {
          case "N": out.println(hex(new oracle.sql.NUMBER(new BigDecimal(p[1])).toBytes())); break;
          case "L": out.println(hex(oracle.sql.NUMBER.toBytes(Long.parseLong(p[1])))); break;
          case "D": out.println(hex(oracle.sql.NUMBER.toBytes(Double.parseDouble(p[1])))); break;
          case "T": out.println(hex(new oracle.sql.TIMESTAMP(Timestamp.valueOf(local(p))).toBytes())); break;
          case "Z":
            out.println(hex(new oracle.sql.TIMESTAMPTZ(ZonedDateTime.of(local(p), ZoneId.of(p[8]))).toBytes()));
            break;
          case "DS": out.println(hex(oracle.sql.INTERVALDS.toBytes(line.substring(3)))); break;
          case "YM": out.println(hex(oracle.sql.INTERVALYM.toBytes(line.substring(3)))); break;
          default: out.println("ERR unknown request");
        }
      } catch (Exception e) {
        out.println("ERR " + e.getClass().getSimpleName());
      }
    }
    out.flush();
  }
}
