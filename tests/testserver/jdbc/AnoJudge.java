// The JDBC thin driver judges the server's native encryption and integrity:
// every algorithm pair both sides support, and each combination of levels.
import java.sql.*;
import java.util.*;

public class AnoJudge {
    static int failures = 0;

    // Connects with the given client settings; returns "encryption/integrity" or "FAIL".
    static String attempt(int port, String encLevel, String encTypes, String intLevel, String intTypes) {
        Properties p = new Properties();
        p.setProperty("user", "scott");
        p.setProperty("password", "tiger");
        p.setProperty("oracle.net.allow_weak_crypto", "TRUE");
        p.setProperty("oracle.net.encryption_client", encLevel);
        p.setProperty("oracle.net.crypto_checksum_client", intLevel);
        if (encTypes != null) p.setProperty("oracle.net.encryption_types_client", encTypes);
        if (intTypes != null) p.setProperty("oracle.net.crypto_checksum_types_client", intTypes);
        try (Connection c = DriverManager.getConnection("jdbc:oracle:thin:@//127.0.0.1:" + port + "/FREEPDB1", p);
             Statement s = c.createStatement();
             ResultSet rs = s.executeQuery("select level, rpad('x', 2000, 'y') from dual connect by level <= 300")) {
            int n = 0;
            while (rs.next()) n++;
            if (n != 300) return "FAIL rows " + n;
            oracle.jdbc.OracleConnection oc = c.unwrap(oracle.jdbc.OracleConnection.class);
            String e = oc.getEncryptionAlgorithmName(), i = oc.getDataIntegrityAlgorithmName();
            return (e == null || e.isEmpty() ? "off" : e) + "/" + (i == null || i.isEmpty() ? "off" : i);
        } catch (SQLException ex) {
            return "FAIL";
        }
    }

    static void expect(String name, String got, String want) {
        boolean ok = want.equals("on") ? !got.startsWith("FAIL") && !got.startsWith("off") : got.startsWith(want);
        System.out.println((ok ? "PASS " : "FAIL ") + name + ": got " + got + ", want " + want);
        if (!ok) failures++;
    }

    public static void main(String[] args) {
        // ports of servers whose encryption and integrity levels are
        // REJECTED, ACCEPTED, REQUESTED, REQUIRED (all algorithms allowed)
        String[] levels = {"REJECTED", "ACCEPTED", "REQUESTED", "REQUIRED"};
        int[] ports = new int[4];
        for (int i = 0; i < 4; i++) ports[i] = Integer.parseInt(args[i]);
        boolean weak = args.length > 4 && args[4].equals("weak");

        // ---------------------------------------------------------- algorithm pairs
        String[] enc = weak ? new String[]{"AES256", "AES192", "AES128", "3DES168", "3DES112", "RC4_256", "RC4_128", "RC4_56", "RC4_40"}
                            : new String[]{"AES256", "AES192", "AES128"};
        String[] integ = weak ? new String[]{"SHA512", "SHA384", "SHA256", "SHA1", "MD5"}
                              : new String[]{"SHA512", "SHA384", "SHA256", "SHA1"};
        for (String e : enc)
            for (String i : integ)
                expect("pair " + e + "/" + i, attempt(ports[1], "REQUIRED", "(" + e + ")", "REQUIRED", "(" + i + ")"), e + "/" + i);

        // ---------------------------------------------------------- levels
        // rows: client level; columns: server level; off, on or FAIL
        String[][] matrix = {
            {"off", "off", "off", "FAIL"},  // client REJECTED
            {"off", "off", "on", "on"},     // client ACCEPTED
            {"off", "on", "on", "on"},      // client REQUESTED
            {"FAIL", "on", "on", "on"},     // client REQUIRED
        };
        for (int c = 0; c < 4; c++)
            for (int s = 0; s < 4; s++) {
                String got = attempt(ports[s], levels[c], null, levels[c], null);
                String want = matrix[c][s];
                String shown = want.equals("on") ? "on" : want.equals("off") ? "off/off" : "FAIL";
                expect("client " + levels[c] + " server " + levels[s], got, shown);
            }
        System.out.println(failures == 0 ? "ALL PASSED" : failures + " FAILED");
        System.exit(failures == 0 ? 0 : 1);
    }
}
