// Prints the time-zone region ids of the Oracle JDBC thin driver's public
// zone-id map, one "id<TAB>name" line per region, ascending by id.
public class ZoneIds {
  public static void main(String[] args) {
    for (int id = 0; id < 8192; id++) {
      if (!oracle.sql.ZONEIDMAP.isValidID(id)) continue;
      String name = oracle.sql.ZONEIDMAP.getRegion(id);
      if (name != null) System.out.println(id + "\t" + name);
    }
  }
}
